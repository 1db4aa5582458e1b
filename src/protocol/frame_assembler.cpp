// Cutting a stream that arrives in pieces into frames.
#include "protocol/frame_assembler.h"

#include <algorithm>

#include "protocol/frame.h"

namespace quorvane::protocol {

// Completes the frame kept in pending_ between pieces: the header is filled first, since the
// length is unknown before it, and then only the missing bytes are taken, leaving the rest to the
// caller.
size_t FrameAssembler::topUp(Frame piece) {
  size_t taken = 0;
  auto take = [&](size_t want) {
    size_t n = std::min(want, piece.size() - taken);
    pending_.insert(pending_.end(), piece.begin() + static_cast<std::ptrdiff_t>(taken),
                    piece.begin() + static_cast<std::ptrdiff_t>(taken + n));
    taken += n;
  };
  if (pending_.size() < kHeaderSize) take(kHeaderSize - pending_.size());
  if (pending_.size() < kHeaderSize) return taken;
  size_t length = FrameLength(pending_);
  if (length < kHeaderSize) {
    broken_ = true;
    return taken;
  }
  // With 6 bytes kept of a 9-byte frame, at most 3 are taken.
  take(length - pending_.size());
  return taken;
}

bool FrameAssembler::pendingWhole() const {
  // FrameLength gives 0 below a full header, so without the size test an empty pending_ would
  // count as whole.
  return !broken_ && pending_.size() >= kHeaderSize && pending_.size() == FrameLength(pending_);
}

std::vector<Bytes> CutCopies(FrameAssembler& assembler, FrameAssembler::Frame piece) {
  std::vector<Bytes> frames;
  assembler.Cut(piece, [&](FrameAssembler::Frame f) {
    frames.push_back(ToBytes(f));
    return true;
  });
  return frames;
}

void FrameAssembler::Reset() {
  pending_.clear();
  broken_ = false;
}

}  // namespace quorvane::protocol
