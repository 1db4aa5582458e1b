// Hexadecimal text to bytes and back.
#include "base/hex.h"

namespace quorvane {
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::vector<std::uint8_t> DecodeHexLenient(std::string_view text) {
  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 2);
  // Stops before an unpaired last digit: "abc" gives the single byte 0xab.
  for (size_t i = 0; i + 1 < text.size(); i += 2) {
    int hi = HexDigit(text[i]);
    int lo = HexDigit(text[i + 1]);
    if (hi < 0 || lo < 0) break;
    // The first digit is the high half: "4f" gives 4 << 4 | 15, which is 79.
    out.push_back(static_cast<std::uint8_t>(hi << 4 | lo));
  }
  return out;
}

// Each byte becomes its high digit, then its low one, so 10 gives "0a" with its leading zero.
std::string EncodeHexLower(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (std::uint8_t b : bytes) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 0xF]);
  }
  return out;
}

}  // namespace quorvane
