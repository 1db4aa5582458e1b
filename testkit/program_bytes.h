// The bytes of a stand-in Windows program that says which version it is, as the game's own
// executable does in its version resource.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quorvane::testkit {

inline std::string LittleEndian(std::uint32_t w) {
  return {static_cast<char>(w), static_cast<char>(w >> 8), static_cast<char>(w >> 16),
          static_cast<char>(w >> 24)};
}

inline std::string Utf16(std::string_view ascii) {
  std::string out;
  for (char c : ascii) out += {c, '\0'};
  return out;
}

// A version resource: its header's words, its key, `padding`, then the fixed information.
inline std::string VersionResource(std::uint16_t major, std::uint16_t minor, std::uint16_t patch,
                                   std::uint16_t build, size_t padding = 4) {
  return std::string("\x5c\x03\x34\x00\x00\x00", 6) + Utf16("VS_VERSION_INFO") +
         std::string(padding, '\0') + LittleEndian(0xFEEF04BD) + LittleEndian(0x00010000) +
         LittleEndian((std::uint32_t{major} << 16) | minor) +
         LittleEndian((std::uint32_t{patch} << 16) | build) + std::string(40, '\0');
}

}  // namespace quorvane::testkit
