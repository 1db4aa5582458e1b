// Frames kept in order in one reused block, in stretches.
#include "session/frame_queue.h"

namespace quorvane::session {

void FrameQueue::PushRun(std::span<const std::uint8_t> run, size_t frames) {
  if (frames == 0) return;
  // The space the front gave back is reused before the block grows: a byte moves only when
  // the block is full, at most once per filling.
  if (start_ > 0 && bytes_.size() + run.size() > bytes_.capacity()) {
    bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(start_));
    erased_ += start_;
    start_ = 0;
  }
  protocol::Append(bytes_, run);
  size_t end = erased_ + bytes_.size();
  if (!stretches_.empty() && stretches_.back().frames + frames <= stretchFrames_) {
    stretches_.back().end = end;
    stretches_.back().frames += frames;
  } else {
    stretches_.push_back({end, frames});
  }
  frames_ += frames;
}

void FrameQueue::PopFront(size_t frames) {
  if (frames >= frames_) return Clear();
  frames_ -= frames;
  while (frames > 0) {
    Stretch& first = stretches_.front();
    size_t kept = first.frames - dropped_;
    if (frames < kept) {
      dropped_ += frames;
      return;
    }
    frames -= kept;
    start_ = first.end - erased_;
    dropped_ = 0;
    stretches_.pop_front();
  }
}

void FrameQueue::settle() const {
  if (dropped_ == 0) return;
  for (size_t i = 0; i < dropped_; ++i)
    start_ += protocol::FrameLength(std::span(bytes_).subspan(start_));
  stretches_.front().frames -= dropped_;
  dropped_ = 0;
}

size_t FrameQueue::Bytes() const {
  settle();
  return bytes_.size() - start_;
}

std::span<const std::uint8_t> FrameQueue::All() const {
  settle();
  return std::span(bytes_).subspan(start_);
}

void FrameQueue::Clear() {
  bytes_.clear();
  stretches_.clear();
  erased_ = start_ = dropped_ = frames_ = 0;
}

}  // namespace quorvane::session
