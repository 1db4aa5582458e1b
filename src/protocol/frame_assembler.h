// Cuts a byte stream that arrives in pieces of any size into whole frames, without reading from
// anything itself: what a read returned goes in, whole frames come out. Only the unfinished tail
// of the stream is kept, so it never holds more than one frame's worth beyond the last piece.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "protocol/bytes.h"

namespace quorvane::protocol {

class FrameAssembler {
 public:
  // Takes the next piece of the stream.
  void Feed(std::span<const std::uint8_t> bytes);
  // The next whole frame, or none until more bytes come. A length field below the header's size
  // breaks the stream for good: nothing more comes out, and Broken says so.
  std::optional<Bytes> Next();
  bool Broken() const { return broken_; }
  // Bytes of an unfinished frame are waiting: the stream cannot end cleanly here.
  bool InsideFrame() const { return start_ < pending_.size(); }
  // Forgets everything, for a new stream.
  void Reset();

 private:
  Bytes pending_;
  size_t start_ = 0;  // where the next frame begins in pending_
  bool broken_ = false;
};

}  // namespace quorvane::protocol
