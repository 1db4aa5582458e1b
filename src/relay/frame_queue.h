// Whole frames kept in order, in segments of consecutive frames. A segment either refers to bytes
// that a reader lent along with a reference that keeps them unchanged (a piece that was read:
// nothing is copied), or lies in the queue's own blocks, which copied frames are appended to.
// Frames leave the front by moving a mark; a segment that has no frame left lets its bytes go.
//
// Dropping frames from the front costs nothing per frame: a segment whose frames all go is
// dropped whole, and where the first kept frame begins within a segment is found only when
// something needs it (the bytes, or the frames themselves), by walking that one segment once.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <span>

#include "protocol/bytes.h"
#include "protocol/frame.h"

namespace quorvane::relay {

class FrameQueue {
 public:
  using Run = std::span<const std::uint8_t>;
  // Keeps lent bytes unchanged while the queue holds it.
  using Keep = std::shared_ptr<const void>;

  // A segment grows to at most this many frames: the most a late walk has to cross.
  static constexpr size_t kSegmentFrames = 4096;
  explicit FrameQueue(size_t segmentFrames = kSegmentFrames) : segmentFrames_(segmentFrames) {}

  void Push(Run frame) { PushRun(frame, 1); }
  // `frames` consecutive whole frames at once: copied, or with `keep`, kept where they are.
  void PushRun(Run run, size_t frames, const Keep& keep = nullptr);
  // Drops the first `frames` frames (all, if there are fewer).
  void PopFront(size_t frames);
  void Clear();
  size_t Frames() const { return frames_; }
  bool Empty() const { return frames_ == 0; }
  // The bytes of the frames kept.
  size_t Bytes() const;
  // At least Bytes(), found without a walk: frames dropped from the first segment may count.
  size_t BytesAtMost() const { return bytes_; }
  // Whether `more` bytes can join without the frames passing `limit` bytes; walks only when
  // the answer depends on it.
  bool Fits(size_t more, size_t limit) const {
    return BytesAtMost() + more <= limit || Bytes() + more <= limit;
  }
  // Calls each(run) for the frames, in order, a run of consecutive ones at a time.
  template <typename Each>
  void ForEachRun(Each&& each) const;
  // Calls each(frame) for every frame in order.
  template <typename Each>
  void ForEach(Each&& each) const;

 private:
  struct Segment {
    Keep keep;
    const std::uint8_t* data;
    size_t size;
    size_t frames;  // from `data` on, for the first segment too
  };
  // Room for `size` copied bytes at the end of the queue's own block.
  std::uint8_t* ownSpace(size_t size);
  void append(Run run, size_t frames, const Keep& keep);
  // Walks over the dropped frames that still lie at the front.
  void settle() const;

  const size_t segmentFrames_;
  std::shared_ptr<protocol::Bytes> own_;  // where copies go; never moved once written
  size_t ownUsed_ = 0;
  size_t frames_ = 0;  // kept
  // Of the segments: the bytes from the first frame on, dropped or kept; the first `dropped_`
  // frames of the first segment are gone.
  mutable size_t bytes_ = 0;
  mutable size_t dropped_ = 0;
  mutable std::deque<Segment> segments_;
};

template <typename Each>
void FrameQueue::ForEachRun(Each&& each) const {
  settle();
  for (const Segment& s : segments_) each(Run(s.data, s.size));
}

template <typename Each>
void FrameQueue::ForEach(Each&& each) const {
  ForEachRun([&](Run run) {
    protocol::ForEachFrame(run, [&](Run frame) {
      each(frame);
      return true;
    });
  });
}

}  // namespace quorvane::relay
