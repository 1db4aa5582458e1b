// The frame builder.
#include "protocol/frame_builder.h"

namespace quorvane::protocol {

FrameBuilder::FrameBuilder(std::uint8_t family, std::uint8_t id, size_t expectedSize) {
  frame_.reserve(expectedSize);
  // Bytes 2 and 3 hold the place of the length until Finish writes it. Assigning four bytes keeps
  // the capacity reserved above.
  frame_ = {family, id, 0, 0};
}

FrameBuilder& FrameBuilder::Byte(std::uint8_t value) {
  frame_.push_back(value);
  return *this;
}

FrameBuilder& FrameBuilder::Uint16(std::uint16_t value) {
  protocol::Append(frame_, LittleEndianUint16(value));
  return *this;
}

FrameBuilder& FrameBuilder::Uint32(std::uint32_t value) {
  protocol::Append(frame_, LittleEndianUint32(value));
  return *this;
}

FrameBuilder& FrameBuilder::Append(std::span<const std::uint8_t> bytes) {
  protocol::Append(frame_, bytes);
  return *this;
}

FrameBuilder& FrameBuilder::Text(std::string_view text) {
  protocol::Append(frame_, text);
  frame_.push_back(0);
  return *this;
}

std::optional<Bytes> FrameBuilder::Finish() {
  // Checked before the cast below, which would turn a size of 65536 into 0. A refused frame stays
  // in the builder, while a finished one takes the header with it, so the next frame needs a new
  // builder.
  if (frame_.size() > kMaxFrameSize) return std::nullopt;
  WriteUint16At(frame_, 2, static_cast<std::uint16_t>(frame_.size()));
  return std::move(frame_);
}

}  // namespace quorvane::protocol
