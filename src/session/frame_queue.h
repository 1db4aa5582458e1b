// Whole frames kept in order in one block of bytes whose storage is reused: a frame goes in by
// copying its bytes to the back, frames leave the front by moving a mark, and the space before
// the mark is taken back when the block is full. No frame costs an allocation of its own.
#pragma once

#include <cstdint>
#include <span>

#include "protocol/bytes.h"
#include "protocol/frame.h"

namespace quorvane::session {

class FrameQueue {
 public:
  void Push(std::span<const std::uint8_t> frame);
  // `frames` consecutive whole frames at once.
  void PushRun(std::span<const std::uint8_t> run, size_t frames);
  // Drops the first `frames` frames (all, if there are fewer).
  void PopFront(size_t frames);
  void Clear();
  size_t Frames() const { return frames_; }
  size_t Bytes() const { return bytes_.size() - start_; }
  bool Empty() const { return frames_ == 0; }
  // Every frame, in order, as one run of bytes.
  std::span<const std::uint8_t> All() const { return std::span(bytes_).subspan(start_); }
  // Calls each(frame) for every frame in order.
  template <typename Each>
  void ForEach(Each&& each) const;

 private:
  protocol::Bytes bytes_;
  size_t start_ = 0;  // where the first frame begins
  size_t frames_ = 0;
};

template <typename Each>
void FrameQueue::ForEach(Each&& each) const {
  protocol::ForEachFrame(All(), [&](std::span<const std::uint8_t> frame) {
    each(frame);
    return true;
  });
}

}  // namespace quorvane::session
