// Frames kept in order, in segments that are lent or copied.
#include "relay/frame_queue.h"

#include <algorithm>
#include <cstring>

namespace quorvane::relay {
namespace {

// The queue's own blocks: frames that were not lent are copied into one of this size (or of
// the frame's, if larger), and a new one is begun when it is full.
constexpr size_t kOwnBlockBytes = 64 << 10;

}  // namespace

void FrameQueue::PushRun(Run run, size_t frames, const Keep& keep) {
  if (frames == 0 || run.empty()) return;
  if (keep) return append(run, frames, keep);
  std::uint8_t* copy = ownSpace(run.size());
  std::memcpy(copy, run.data(), run.size());
  append(Run(copy, run.size()), frames, own_);
}

// A run that follows the last segment in the same storage extends it, up to the segment limit.
void FrameQueue::append(Run run, size_t frames, const Keep& keep) {
  if (!segments_.empty()) {
    Segment& last = segments_.back();
    if (last.keep == keep && last.data + last.size == run.data() &&
        last.frames + frames <= segmentFrames_) {
      last.size += run.size();
      last.frames += frames;
      bytes_ += run.size(), frames_ += frames;
      return;
    }
  }
  segments_.push_back({keep, run.data(), run.size(), frames});
  bytes_ += run.size(), frames_ += frames;
}

std::uint8_t* FrameQueue::ownSpace(size_t size) {
  bool fits = own_ && own_->size() - ownUsed_ >= size;
  if (!fits) {
    // A block no segment refers to any more is filled again from its start.
    if (own_ && own_.use_count() == 1 && own_->size() >= size) {
      ownUsed_ = 0;
    } else {
      own_ = std::make_shared<protocol::Bytes>(std::max(kOwnBlockBytes, size));
      ownUsed_ = 0;
    }
  }
  std::uint8_t* at = own_->data() + ownUsed_;
  ownUsed_ += size;
  return at;
}

void FrameQueue::PopFront(size_t frames) {
  if (frames >= frames_) return Clear();
  frames_ -= frames;
  while (frames > 0) {
    Segment& first = segments_.front();
    size_t kept = first.frames - dropped_;
    if (frames < kept) {
      dropped_ += frames;
      return;
    }
    frames -= kept;
    bytes_ -= first.size;
    dropped_ = 0;
    segments_.pop_front();
  }
}

void FrameQueue::settle() const {
  if (dropped_ == 0) return;
  Segment& first = segments_.front();
  size_t at = 0;
  for (size_t i = 0; i < dropped_; ++i)
    at += protocol::FrameLength(Run(first.data + at, first.size - at));
  first.data += at, first.size -= at, first.frames -= dropped_;
  bytes_ -= at;
  dropped_ = 0;
}

size_t FrameQueue::Bytes() const {
  settle();
  return bytes_;
}

void FrameQueue::Clear() {
  segments_.clear();
  bytes_ = dropped_ = frames_ = 0;
  if (own_ && own_.use_count() == 1) ownUsed_ = 0;
}

}  // namespace quorvane::relay
