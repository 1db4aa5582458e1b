// Hexadecimal text to bytes and back.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane {

// The value of one hex digit of either letter case, or -1.
int HexDigit(char c);

// Decodes hex text of either letter case. Never fails: an invalid character ends the result at
// the bytes decoded before it, and an odd final digit is dropped.
std::vector<std::uint8_t> DecodeHexLenient(std::string_view text);

// Lower-case hex, two digits per byte.
std::string EncodeHexLower(std::span<const std::uint8_t> bytes);

}  // namespace quorvane
