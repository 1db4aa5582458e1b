// The embedded page files.
#include "assets/assets.h"

#include <fmt/format.h>
#include <zlib.h>

#include <algorithm>

#include "assets/stored_files.h"
#include "base/text.h"

namespace quorvane::assets {
namespace {

// The match is exact and case-sensitive, so callers pass the name with forward slashes.
const StoredFile* Find(std::string_view canonical) {
  for (const StoredFile& f : StoredFiles()) {
    if (f.name == canonical) return &f;
  }
  return nullptr;
}

// Whether a stored file lies somewhere below `folder`.
bool IsFolder(std::string_view folder) {
  // The slash test keeps a mere prefix from counting: for "static/index.html", "static" is
  // followed by a slash and matches, while "static/in" is followed by "d" and does not.
  return std::any_of(StoredFiles().begin(), StoredFiles().end(), [&](const StoredFile& f) {
    return f.name.size() > folder.size() && f.name.starts_with(folder) &&
           f.name[folder.size()] == '/';
  });
}

std::string Canonical(std::string_view name) {
  std::string s(name);
  std::replace(s.begin(), s.end(), '\\', '/');
  return s;
}

}  // namespace

Result<Bytes> AssetRead(std::span<const unsigned char> data, std::string_view name) {
  z_stream z{};
  // 15 is the largest window and the added 16 makes zlib expect a gzip header and trailer instead
  // of its own format.
  if (inflateInit2(&z, 15 + 16) != Z_OK) return Fail(fmt::format("Read {:?}: zlib init", name));
  z.next_in = const_cast<Bytef*>(data.data());
  z.avail_in = static_cast<uInt>(data.size());
  Bytes out;
  unsigned char chunk[16384];
  int rc = Z_OK;
  while (rc == Z_OK) {
    z.next_out = chunk;
    z.avail_out = sizeof chunk;
    rc = inflate(&z, Z_NO_FLUSH);
    out.insert(out.end(), chunk, chunk + (sizeof chunk - z.avail_out));
    // All input is handed over at once, so running out of it before the stream's end means a
    // truncated file. zlib sets no message for that, hence the "unexpected EOF" below.
    if (rc == Z_BUF_ERROR && z.avail_in == 0) break;
  }
  inflateEnd(&z);
  if (rc != Z_STREAM_END) {
    return Fail(fmt::format("Read {:?}: {}", name, z.msg != nullptr ? z.msg : "unexpected EOF"));
  }
  return out;
}

Result<Bytes> Asset(std::string_view name) {
  const StoredFile* file = Find(Canonical(name));
  if (file == nullptr) return Fail(fmt::format("Asset {} not found", name));
  auto bytes = AssetRead(file->gzip, file->name);
  if (!bytes) {
    return Fail(fmt::format("Asset {} can't read by error: {}", name, bytes.error().message));
  }
  return bytes;
}

// "/" adds nothing to "static", which is no file but a folder, and so yields "static/index.html".
// A ".." is refused rather than resolved, even where the result would stay below "static".
Result<Bytes> AssetFileSystemOpen(std::string_view requestPath) {
  std::string path = "static";
  for (std::string_view part : Split(requestPath, '/')) {
    if (part.empty() || part == ".") continue;
    if (part == "..") return Fail(fmt::format("Asset {} not found", requestPath));
    path += "/";
    path += part;
  }
  if (auto file = Asset(path)) return file;
  if (IsFolder(path)) return Asset(path + "/index.html");
  return Fail(fmt::format("Asset {} not found", path));
}

}  // namespace quorvane::assets
