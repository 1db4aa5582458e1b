// Reads little-endian fields and zero-terminated texts from bytes that came from outside. A take
// of n bytes gives what remains when fewer do; a field read gives none, and takes nothing, when
// it does not fit.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace quorvane::protocol {

class ByteReader {
 public:
  explicit ByteReader(std::span<const std::uint8_t> data) : rest_(data) {}

  size_t Remaining() const { return rest_.size(); }
  std::span<const std::uint8_t> Take(size_t n);
  // Up to and including the next zero byte, or to the end when there is none.
  std::span<const std::uint8_t> TakeText();
  std::optional<std::uint32_t> Uint32();
  std::optional<std::uint16_t> Uint16();

 private:
  std::span<const std::uint8_t> rest_;
};

// A text as TakeText gave it, less its last byte: its zero, or the last byte of an unended text.
std::string WithoutLast(std::span<const std::uint8_t> text);

}  // namespace quorvane::protocol
