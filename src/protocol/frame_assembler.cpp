// Cutting a stream that arrives in pieces into frames.
#include "protocol/frame_assembler.h"

#include "protocol/frame.h"

namespace quorvane::protocol {

void FrameAssembler::Feed(std::span<const std::uint8_t> bytes) {
  if (broken_) return;
  if (start_ == pending_.size()) {
    pending_.clear();
    start_ = 0;
  } else if (start_ > 0 && start_ >= pending_.size() / 2) {
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(start_));
    start_ = 0;
  }
  Append(pending_, bytes);
}

std::optional<Bytes> FrameAssembler::Next() {
  if (broken_) return std::nullopt;
  auto rest = std::span<const std::uint8_t>(pending_).subspan(start_);
  if (rest.size() < kHeaderSize) return std::nullopt;
  std::uint16_t length = FrameLength(rest);
  if (length < kHeaderSize) {
    broken_ = true;
    return std::nullopt;
  }
  if (rest.size() < length) return std::nullopt;
  start_ += length;
  return ToBytes(rest.first(length));
}

void FrameAssembler::Reset() {
  pending_.clear();
  start_ = 0;
  broken_ = false;
}

}  // namespace quorvane::protocol
