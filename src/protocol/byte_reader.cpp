// The byte reader.
#include "protocol/byte_reader.h"

#include <algorithm>

#include "protocol/bytes.h"

namespace quorvane::protocol {

// Successful reads shorten rest_ from the front, so calls consume the data in order; the spans
// returned point into the caller's bytes, which must outlive them.
std::span<const std::uint8_t> ByteReader::Take(size_t n) {
  auto taken = rest_.first(std::min(n, rest_.size()));
  rest_ = rest_.subspan(taken.size());
  return taken;
}

std::span<const std::uint8_t> ByteReader::TakeText() {
  auto zero = std::find(rest_.begin(), rest_.end(), 0);
  // The + 1 takes in the zero itself: for 'a' 'b' 0 'c' the count is 3 and 'c' remains.
  return Take(zero == rest_.end() ? rest_.size() : static_cast<size_t>(zero - rest_.begin()) + 1);
}

std::optional<std::uint32_t> ByteReader::Uint32() {
  auto value = ReadUint32At(rest_, 0);
  if (value) Take(4);
  return value;
}

std::optional<std::uint16_t> ByteReader::Uint16() {
  auto value = ReadUint16At(rest_, 0);
  if (value) Take(2);
  return value;
}

std::string WithoutLast(std::span<const std::uint8_t> text) {
  if (text.empty()) return {};
  return std::string(text.begin(), text.end() - 1);
}

}  // namespace quorvane::protocol
