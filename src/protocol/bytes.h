// Byte strings and the little-endian helpers every packet builder and reader uses.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace quorvane::protocol {

using Bytes = std::vector<std::uint8_t>;

// Inline: the relay encodes one for every frame of the host's.
inline std::array<std::uint8_t, 4> LittleEndianUint32(std::uint32_t x) {
  return {static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(x >> 8),
          static_cast<std::uint8_t>(x >> 16), static_cast<std::uint8_t>(x >> 24)};
}
inline std::array<std::uint8_t, 2> LittleEndianUint16(std::uint16_t x) {
  return {static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(x >> 8)};
}

// Appends any run of bytes (a helper's output, a field, a span of a record).
template <typename Range>
void Append(Bytes& out, const Range& bytes) {
  out.insert(out.end(), std::begin(bytes), std::end(bytes));
}

// A fresh byte string holding `bytes`.
inline Bytes ToBytes(std::span<const std::uint8_t> bytes) {
  return Bytes(bytes.begin(), bytes.end());
}

// Reads a field in place; none when the field does not fit.
std::optional<std::uint32_t> ReadUint32At(std::span<const std::uint8_t> data, size_t offset);
std::optional<std::uint16_t> ReadUint16At(std::span<const std::uint8_t> data, size_t offset);

// Writes a field in place; the caller makes sure it fits.
void WriteUint16At(Bytes& data, size_t offset, std::uint16_t x);
void WriteUint32At(Bytes& data, size_t offset, std::uint32_t x);

}  // namespace quorvane::protocol
