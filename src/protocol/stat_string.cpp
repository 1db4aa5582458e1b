// The stat string codec.
#include "protocol/stat_string.h"

namespace quorvane::protocol {
namespace {

// The index counts encoded bytes, mask bytes included, so the data bytes of a group use bits 1 to
// 7 and bit 0 is never consulted.
std::uint8_t Decoded(std::uint8_t mask, size_t i, std::uint8_t b) {
  return (mask & (1u << (i % 8))) ? b : static_cast<std::uint8_t>(b - 1);
}

}  // namespace

Bytes DecodeStatString(std::span<const std::uint8_t> encoded) {
  Bytes out;
  // Leaves out one mask byte per started group of 8: 9 encoded bytes hold 2 masks and 7 data
  // bytes.
  out.reserve(encoded.size() - (encoded.size() + 7) / 8);
  std::uint8_t mask = 0;
  for (size_t i = 0; i < encoded.size(); ++i) {
    if (i % 8 == 0) {
      mask = encoded[i];
    } else {
      out.push_back(Decoded(mask, i, encoded[i]));
    }
  }
  return out;
}

Bytes EncodeStatString(std::span<const std::uint8_t> decoded) {
  Bytes out;
  for (size_t start = 0; start < decoded.size(); start += 7) {
    size_t maskAt = out.size();
    // Bit 0 is set from the start so that the mask byte itself can never be zero.
    std::uint8_t mask = 1;
    out.push_back(0);
    for (size_t j = 0; j < 7 && start + j < decoded.size(); ++j) {
      std::uint8_t b = decoded[start + j];
      // Even bytes become odd, so 0 is stored as 1, and 255, being odd, is never raised. For
      // example, {0, 3} encodes to {5, 1, 3}.
      if (b % 2 == 0) {
        out.push_back(static_cast<std::uint8_t>(b + 1));
      } else {
        mask |= static_cast<std::uint8_t>(1u << (j + 1));
        out.push_back(b);
      }
    }
    out[maskAt] = mask;
  }
  return out;
}

std::string StatStringMapPath(std::span<const std::uint8_t> encoded) {
  constexpr size_t kMapPathOffset = 13;
  std::string path;
  std::uint8_t mask = 0;
  size_t decoded = 0;
  bool ended = false;
  for (size_t i = 0; i < encoded.size() && !ended; ++i) {
    if (i % 8 == 0) {
      mask = encoded[i];
      continue;
    }
    std::uint8_t b = Decoded(mask, i, encoded[i]);
    // Skipped before the zero test, so a zero among the first 13 bytes does not end the path.
    if (decoded++ < kMapPathOffset) continue;
    path.push_back(static_cast<char>(b));
    ended = b == 0;
  }
  if (!path.empty()) path.pop_back();  // the zero byte, or the last byte of an unended path
  return path;
}

}  // namespace quorvane::protocol
