// Frames kept in order in one reused block.
#include "session/frame_queue.h"

namespace quorvane::session {

void FrameQueue::Push(std::span<const std::uint8_t> frame) { PushRun(frame, 1); }

void FrameQueue::PushRun(std::span<const std::uint8_t> run, size_t frames) {
  // The space the front gave back is reused before the block grows: a byte moves only when
  // the block is full, at most once per filling.
  if (start_ > 0 && bytes_.size() + run.size() > bytes_.capacity()) {
    bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(start_));
    start_ = 0;
  }
  protocol::Append(bytes_, run);
  frames_ += frames;
}

void FrameQueue::PopFront(size_t frames) {
  if (frames >= frames_) return Clear();
  for (size_t i = 0; i < frames; ++i) start_ += bytes_[start_ + 2] | (bytes_[start_ + 3] << 8);
  frames_ -= frames;
}

void FrameQueue::Clear() {
  bytes_.clear();
  start_ = 0;
  frames_ = 0;
}

}  // namespace quorvane::session
