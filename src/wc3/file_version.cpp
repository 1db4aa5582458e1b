// A version resource starts with its key, "VS_VERSION_INFO" in UTF-16, and holds, a little
// after it, the fixed file information: the signature 0xFEEF04BD, the structure's version, then
// the file version as two 32-bit words (major.minor, patch.build), all little-endian.
#include "wc3/file_version.h"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "files/files.h"

namespace quorvane::wc3 {
namespace {

// Warcraft III.exe of 1.30 is about 20 MB; a file past this is not read for its version.
constexpr std::uintmax_t kMaxProgramBytes = 128 << 20;
// How far past its key the fixed information may start (padding and the header's words).
constexpr size_t kMaxGap = 16;

std::uint32_t Word(std::string_view bytes, size_t at) {
  std::uint32_t w = 0;
  for (int i = 3; i >= 0; --i) w = (w << 8) | static_cast<unsigned char>(bytes[at + i]);
  return w;
}

std::string Utf16(std::string_view ascii) {
  std::string out;
  for (char c : ascii) out += {c, '\0'};
  return out;
}

}  // namespace

std::optional<std::string> VersionInProgram(std::string_view bytes) {
  static const std::string kKey = Utf16("VS_VERSION_INFO");
  constexpr std::uint32_t kSignature = 0xFEEF04BD;
  for (size_t at = bytes.find(kKey); at != std::string_view::npos; at = bytes.find(kKey, at + 1)) {
    size_t from = at + kKey.size();
    for (size_t i = from; i <= from + kMaxGap && i + 16 <= bytes.size(); ++i) {
      if (Word(bytes, i) != kSignature) continue;
      std::uint32_t high = Word(bytes, i + 8), low = Word(bytes, i + 12);
      return fmt::format("{}.{}.{}", high >> 16, high & 0xFFFF, low >> 16);
    }
  }
  return std::nullopt;
}

std::optional<std::string> ProgramVersion(const std::string& path) {
  std::error_code ec;
  auto size = std::filesystem::file_size(PathFromUtf8(path), ec);
  if (ec || size == 0) return std::nullopt;
  std::ifstream in(PathFromUtf8(path), std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes(static_cast<size_t>(std::min<std::uintmax_t>(size, kMaxProgramBytes)), '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  bytes.resize(static_cast<size_t>(in.gcount()));
  return VersionInProgram(bytes);
}

}  // namespace quorvane::wc3
