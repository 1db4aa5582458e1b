// The digest of a file, read in blocks.
#include "files/file_md5.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <vector>

#include "crypto/md5.h"
#include "files/files.h"

namespace quorvane {

// Feeds a file to the digest block by block, so that memory use does not grow with the file's
// size.
Result<std::string> Md5OfFile(const std::string& path) {
  std::ifstream in(PathFromUtf8(path), std::ios::binary);
  if (!in.is_open()) return Fail(std::strerror(errno));
  Md5 md5;
  std::vector<char> buffer(size_t{64} * 1024);
  // The last, shorter read sets the stream's fail bit, so the byte count decides: 150 KiB arrives
  // as 64, 64 and 22, then 0 ends the loop.
  while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())).gcount() > 0) {
    auto bytes = reinterpret_cast<const std::uint8_t*>(buffer.data());
    if (!md5.Update({bytes, static_cast<size_t>(in.gcount())})) return Fail("digest error");
  }
  if (in.bad()) return Fail("read error");
  auto digest = md5.Finish();
  if (!digest) return Fail("digest error");
  return *digest;
}

}  // namespace quorvane
