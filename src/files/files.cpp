// Paths as UTF-8 text.
#include "files/files.h"

namespace quorvane {

std::filesystem::path PathFromUtf8(std::string_view text) {
  // The char8_t string marks the bytes as UTF-8; a plain one would be read in the system's own
  // narrow encoding.
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::string Utf8FromPath(const std::filesystem::path& path) {
  std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

std::string JoinPath(const std::string& base, std::string_view relative) {
  // Tidied as text alone, without looking at the disk: "a/b" and "../c" give "a/c", even if b is a
  // link.
  return Utf8FromPath((PathFromUtf8(base) / PathFromUtf8(relative)).lexically_normal());
}

bool PathExists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::status(PathFromUtf8(path), ec).type() !=
         std::filesystem::file_type::not_found;
}

}  // namespace quorvane
