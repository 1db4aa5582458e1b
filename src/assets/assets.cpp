// The embedded page files.
#include "assets/assets.h"

#include <fmt/format.h>
#include <zlib.h>

#include <algorithm>
#include <ctime>
#include <map>
#include <optional>

#include "assets/stored_files.h"
#include "platform/text.h"

namespace quorvane::assets {
namespace {

std::chrono::system_clock::time_point Utc(int y, int mo, int d, int h, int mi, int s) {
  std::tm t{};
  t.tm_year = y - 1900;
  t.tm_mon = mo - 1;
  t.tm_mday = d;
  t.tm_hour = h;
  t.tm_min = mi;
  t.tm_sec = s;
  return std::chrono::system_clock::from_time_t(timegm(&t));
}

// The modification times the files carry, whatever the build's clock says.
std::chrono::system_clock::time_point StoredModTime(std::string_view name) {
  static const std::map<std::string_view, std::chrono::system_clock::time_point> times = {
      {"static/bootstrap.css", Utc(2018, 10, 16, 22, 47, 10)},
      {"static/bootstrap.js", Utc(2018, 10, 16, 22, 47, 10)},
      {"static/index.html", Utc(2018, 10, 20, 1, 24, 37)},
      {"static/index.js", Utc(2018, 10, 20, 19, 21, 35)},
      {"static/jquery.js", Utc(2018, 10, 16, 22, 47, 12)},
      {"static/loading.gif", Utc(2018, 10, 18, 23, 19, 11)},
      {"static/style.css", Utc(2018, 10, 4, 23, 42, 22)},
  };
  auto it = times.find(name);
  return it == times.end() ? std::chrono::system_clock::time_point{} : it->second;
}

const StoredFile* Find(std::string_view canonical) {
  for (const StoredFile& f : StoredFiles()) {
    if (f.name == canonical) return &f;
  }
  return nullptr;
}

std::string Canonical(std::string_view name) {
  std::string s(name);
  std::replace(s.begin(), s.end(), '\\', '/');
  return s;
}

}  // namespace

Result<Bytes> assetRead(std::span<const unsigned char> data, std::string_view name) {
  z_stream z{};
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
    if (rc == Z_BUF_ERROR && z.avail_in == 0) break;
  }
  inflateEnd(&z);
  if (rc != Z_STREAM_END) {
    return Fail(fmt::format("Read {:?}: {}", name, z.msg != nullptr ? z.msg : "unexpected EOF"));
  }
  return out;
}

Result<asset> LoadAsset(std::string_view name) {
  std::string canonical = Canonical(name);
  const StoredFile* file = Find(canonical);
  if (file == nullptr) return Fail(fmt::format("Asset {} not found", name));
  auto bytes = assetRead(file->gzip, file->name);
  if (!bytes) {
    return Fail(fmt::format("Asset {} can't read by error: {}", name, bytes.error().message));
  }
  AssetFileInfo info{std::string(file->name), static_cast<std::int64_t>(bytes->size()), 0664,
                     StoredModTime(file->name)};
  return asset{std::move(*bytes), std::move(info)};
}

Result<Bytes> Asset(std::string_view name) {
  auto a = LoadAsset(name);
  if (!a) return std::unexpected(a.error());
  return std::move(a->bytes);
}

Result<std::vector<std::string>> AssetDir(std::string_view name) {
  std::string canonical = Canonical(name);
  std::vector<std::string_view> wanted =
      name.empty() ? std::vector<std::string_view>{} : Split(canonical, '/');
  std::vector<std::string> entries;
  bool isDirectory = false;
  for (const StoredFile& f : StoredFiles()) {
    auto parts = Split(f.name, '/');
    if (parts.size() <= wanted.size() || !std::equal(wanted.begin(), wanted.end(), parts.begin())) {
      continue;
    }
    isDirectory = true;
    std::string entry(parts[wanted.size()]);
    if (std::find(entries.begin(), entries.end(), entry) == entries.end()) entries.push_back(entry);
  }
  if (!isDirectory) return Fail(fmt::format("Asset {} not found", name));
  return entries;
}

Result<Bytes> assetFileSystemOpen(std::string_view requestPath) {
  std::string path = "static";
  for (std::string_view part : Split(requestPath, '/')) {
    if (part.empty() || part == ".") continue;
    if (part == "..") return Fail(fmt::format("Asset {} not found", requestPath));
    path += "/";
    path += part;
  }
  if (auto file = Asset(path)) return file;
  if (AssetDir(path)) return Asset(path + "/index.html");
  return Fail(fmt::format("Asset {} not found", path));
}

}  // namespace quorvane::assets
