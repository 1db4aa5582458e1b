// CRC-32 with a table made once at compile time.
#include "protocol/crc32.h"

#include <array>

namespace quorvane::protocol {
namespace {

// The table holds the result of eight single-bit steps for each byte value, so the checksum loop
// handles a whole byte per lookup.
constexpr std::array<std::uint32_t, 256> MakeTable() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[i] = c;
  }
  return table;
}

constexpr auto kTable = MakeTable();

}  // namespace

std::uint32_t Crc32(std::span<const std::uint8_t> data) {
  std::uint32_t c = 0xFFFFFFFFu;
  for (std::uint8_t b : data) c = kTable[(c ^ b) & 0xFF] ^ (c >> 8);
  // For empty input this undoes the starting value, so the result is 0.
  return c ^ 0xFFFFFFFFu;
}

}  // namespace quorvane::protocol
