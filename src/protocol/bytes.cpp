// Byte strings and the little-endian helpers.
#include "protocol/bytes.h"

namespace quorvane::protocol {

// Fields are assembled and stored byte by byte, lowest first, so neither the machine's byte order
// nor the field's alignment matters.
std::optional<std::uint32_t> ReadUint32At(std::span<const std::uint8_t> data, size_t offset) {
  // Testing the offset first keeps the unsigned subtraction from wrapping to a huge value that
  // would pass the second test.
  if (offset > data.size() || data.size() - offset < 4) return std::nullopt;
  const std::uint8_t* p = data.data() + offset;
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

std::optional<std::uint16_t> ReadUint16At(std::span<const std::uint8_t> data, size_t offset) {
  if (offset > data.size() || data.size() - offset < 2) return std::nullopt;
  const std::uint8_t* p = data.data() + offset;
  // The bytes 0x34 0x12 give 0x1234.
  return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

void WriteUint16At(Bytes& data, size_t offset, std::uint16_t x) {
  auto le = LittleEndianUint16(x);
  data[offset] = le[0];
  data[offset + 1] = le[1];
}

void WriteUint32At(Bytes& data, size_t offset, std::uint32_t x) {
  auto le = LittleEndianUint32(x);
  for (size_t i = 0; i < 4; ++i) data[offset + i] = le[i];
}

}  // namespace quorvane::protocol
