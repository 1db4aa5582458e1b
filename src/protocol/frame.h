// The frame shared by W3GS (0xF7) and GProxy++ (0xF8) packets: family, packet id, total length
// (uint16 little-endian, header included), payload. A frame is one contiguous byte string.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "base/byte_source.h"
#include "base/error.h"
#include "protocol/bytes.h"
#include "protocol/packet_ids.h"

namespace quorvane::protocol {

inline constexpr size_t kHeaderSize = 4;

// The constant empty action: a W3GS_INCOMING_ACTION with send interval 0 and no actions.
inline constexpr std::array<std::uint8_t, 6> kEmptyAction{
    kW3gs, w3gs::kIncomingAction, 0x06, 0x00, 0x00, 0x00};

// Reads exactly one whole frame. Every call returns a freshly allocated byte string; a stream
// that fails or ends anywhere inside a frame yields the error and no frame, and so does a length
// field below 4 (a frame cannot be shorter than its own header).
Result<Bytes> ReadPacket(ByteSource& reader);

// The length field of a frame that begins with a whole header (0 for anything shorter). Read for
// every frame relayed, so it is inline.
inline std::uint16_t FrameLength(std::span<const std::uint8_t> frame) {
  if (frame.size() < kHeaderSize) return 0;
  return static_cast<std::uint16_t>(frame[2] | (frame[3] << 8));
}

// Calls each(frame) for the whole frames of `run`, one after another, until it returns false;
// false when it stopped.
template <typename Each>
bool ForEachFrame(std::span<const std::uint8_t> run, Each&& each) {
  while (!run.empty()) {
    size_t length = FrameLength(run);
    if (!each(run.first(length))) return false;
    run = run.subspan(length);
  }
  return true;
}

}  // namespace quorvane::protocol
