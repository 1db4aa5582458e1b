// A version resource starts with its key, "VS_VERSION_INFO" in UTF-16, and holds, a little
// after it, the fixed file information: the signature 0xFEEF04BD, the structure's version, then
// the file version as two 32-bit words (major.minor, patch.build), all little-endian.
#include "wc3/file_version.h"

#include <fmt/format.h>

#include <fstream>

#include "files/files.h"

namespace quorvane::wc3 {
namespace {

// Warcraft III.exe of 1.30 is about 20 MB; a file past this is not read for its version.
constexpr std::uintmax_t kMaxProgramBytes = 128 << 20;
constexpr size_t kBlockBytes = 1 << 20;
// What of a block is kept for the next: more than a resource's key, its gap and its version.
constexpr size_t kOverlap = 128;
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
  std::ifstream in(PathFromUtf8(path), std::ios::binary);
  if (!in) return std::nullopt;
  // Block by block, each after the end of the one before, so that a resource across two blocks
  // is whole in the second; a big file never sits in memory at once.
  std::string window;
  std::uintmax_t read = 0;
  std::string block(kBlockBytes, '\0');
  while (read < kMaxProgramBytes && in.read(block.data(), kBlockBytes).gcount() > 0) {
    auto got = static_cast<size_t>(in.gcount());
    read += got;
    window.append(block, 0, got);
    if (auto version = VersionInProgram(window)) return version;
    if (window.size() > kOverlap) window.erase(0, window.size() - kOverlap);
  }
  return std::nullopt;
}

}  // namespace quorvane::wc3
