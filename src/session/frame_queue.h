// Whole frames kept in order in one block of bytes whose storage is reused: a frame goes in by
// copying its bytes to the back, frames leave the front by moving a mark, and the space before
// the mark is taken back when the block is full. No frame costs an allocation of its own.
//
// The frames are kept in stretches of consecutive frames, each with its count, so that dropping
// frames from the front costs nothing per frame: a stretch whose frames all go is dropped whole,
// and where the first kept frame begins within a stretch is found only when something needs it
// (the bytes, or the frames themselves), by walking that one stretch once.
#pragma once

#include <cstdint>
#include <deque>
#include <span>

#include "protocol/bytes.h"
#include "protocol/frame.h"

namespace quorvane::session {

class FrameQueue {
 public:
  // A stretch grows to at most this many frames: the most a late walk has to cross.
  static constexpr size_t kStretchFrames = 4096;
  explicit FrameQueue(size_t stretchFrames = kStretchFrames) : stretchFrames_(stretchFrames) {}

  void Push(std::span<const std::uint8_t> frame) { PushRun(frame, 1); }
  // `frames` consecutive whole frames at once.
  void PushRun(std::span<const std::uint8_t> run, size_t frames);
  // Drops the first `frames` frames (all, if there are fewer).
  void PopFront(size_t frames);
  void Clear();
  size_t Frames() const { return frames_; }
  bool Empty() const { return frames_ == 0; }
  // The bytes of the frames kept.
  size_t Bytes() const;
  // At least Bytes(), found without a walk: frames dropped from the first stretch may count.
  size_t BytesAtMost() const { return bytes_.size() - start_; }
  // Whether `more` bytes can join without the frames passing `limit` bytes; walks only when
  // the answer depends on it.
  bool Fits(size_t more, size_t limit) const {
    return BytesAtMost() + more <= limit || Bytes() + more <= limit;
  }
  // Every frame, in order, as one run of bytes.
  std::span<const std::uint8_t> All() const;
  // Calls each(frame) for every frame in order.
  template <typename Each>
  void ForEach(Each&& each) const;

 private:
  struct Stretch {
    size_t end;     // where it ends, counted from the first byte ever kept
    size_t frames;  // from start_ on, for the first stretch
  };
  // Walks over the dropped frames that still lie at the front.
  void settle() const;

  const size_t stretchFrames_;
  protocol::Bytes bytes_;
  size_t erased_ = 0;  // bytes taken back from the front of the block so far
  size_t frames_ = 0;  // kept
  // Where the first frame begins, dropped or kept; the first `dropped_` frames there are gone.
  mutable size_t start_ = 0;
  mutable size_t dropped_ = 0;
  mutable std::deque<Stretch> stretches_;
};

template <typename Each>
void FrameQueue::ForEach(Each&& each) const {
  protocol::ForEachFrame(All(), [&](std::span<const std::uint8_t> frame) {
    each(frame);
    return true;
  });
}

}  // namespace quorvane::session
