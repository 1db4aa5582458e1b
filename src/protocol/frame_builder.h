// Builds one frame: family, packet id, the length (written when finished), then the fields.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "protocol/bytes.h"

namespace quorvane::protocol {

// A frame's length field is 16 bits, header included.
inline constexpr size_t kMaxFrameSize = 65535;

class FrameBuilder {
 public:
  FrameBuilder(std::uint8_t family, std::uint8_t id, size_t expectedSize = 16);

  FrameBuilder& Byte(std::uint8_t value);
  FrameBuilder& Uint16(std::uint16_t value);
  FrameBuilder& Uint32(std::uint32_t value);
  FrameBuilder& Append(std::span<const std::uint8_t> bytes);
  FrameBuilder& Text(std::string_view text);  // and its zero byte

  size_t Size() const { return frame_.size(); }
  // The frame with its length written, handed over (the builder is left empty); none when it
  // is longer than a length field can say.
  std::optional<Bytes> Finish();

 private:
  Bytes frame_;
};

}  // namespace quorvane::protocol
