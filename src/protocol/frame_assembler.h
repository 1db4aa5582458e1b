// Cuts a byte stream that arrives in pieces of any size into whole frames, without reading from
// anything itself: what a read returned goes in, whole frames come out. A frame that lies wholly
// within a piece is handed out as a view into that piece, copied nowhere; only a frame that a
// piece leaves unfinished is kept, so it never holds more than one frame.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "protocol/bytes.h"
#include "protocol/frame.h"

namespace quorvane::protocol {

class FrameAssembler {
 public:
  using Frame = std::span<const std::uint8_t>;

  // Takes the next piece of the stream and calls each(frame) for every frame that it completes,
  // in order; the view is valid during the call only. An `each` that returns false is done with
  // the stream: the rest of this piece is dropped (Reset starts a new stream). A length field
  // below the header's size breaks the stream for good: nothing more comes out, and Broken says
  // so.
  template <typename Each>
  void Cut(Frame piece, Each&& each);
  // The same, a run of consecutive whole frames at a time rather than a frame: eachRun(run,
  // frames). A frame for which alone(frame) holds comes in a run of its own; every other run
  // is as long as the piece allows. Readers that do the same to many frames do it to the run.
  template <typename EachRun, typename Alone>
  void CutRuns(Frame piece, EachRun&& eachRun, Alone&& alone);
  bool Broken() const { return broken_; }
  // Bytes of an unfinished frame are waiting: the stream cannot end cleanly here.
  bool InsideFrame() const { return !pending_.empty(); }
  // Forgets everything, for a new stream.
  void Reset();

 private:
  // Completes the kept frame from the front of `piece` as far as it goes; the bytes taken.
  size_t topUp(Frame piece);
  bool pendingWhole() const;
  // The length of the whole frame at the front of `bytes`; 0 if it is not whole there (or the
  // stream breaks on it).
  size_t wholeFrameAt(Frame bytes) {
    size_t length = FrameLength(bytes);
    if (bytes.size() >= kHeaderSize && length < kHeaderSize) broken_ = true;
    return length >= kHeaderSize && bytes.size() >= length ? length : 0;
  }

  // How many frames of `length` for which alone() does not hold follow one another at the front
  // of `bytes`, counted a group at a time: a flood of one kind of frame is mostly such runs, and
  // the headers of a group are read side by side rather than each after the one before.
  template <typename Alone>
  static size_t sameAhead(Frame bytes, size_t length, Alone& alone);

  Bytes pending_;  // the front of one unfinished frame; its capacity is reused
  bool broken_ = false;
};

// Every frame that `piece` completes, each copied: for readers to whom a copy costs nothing.
std::vector<Bytes> CutCopies(FrameAssembler& assembler, FrameAssembler::Frame piece);

template <typename Each>
void FrameAssembler::Cut(Frame piece, Each&& each) {
  CutRuns(
      piece, [&](Frame frame, size_t) { return each(frame); }, [](Frame) { return true; });
}

template <typename EachRun, typename Alone>
void FrameAssembler::CutRuns(Frame piece, EachRun&& eachRun, Alone&& alone) {
  if (broken_) return;
  if (!pending_.empty()) {
    piece = piece.subspan(topUp(piece));
    if (!pendingWhole()) return;
    bool more = eachRun(Frame(pending_), size_t{1});
    pending_.clear();
    if (!more) return;
  }
  size_t runStart = 0, at = 0, frames = 0;
  while (size_t length = wholeFrameAt(piece.subspan(at))) {
    if (!alone(piece.subspan(at, length))) {
      at += length, ++frames;
      size_t same = sameAhead(piece.subspan(at), length, alone);
      at += same * length, frames += same;
      continue;
    }
    if (frames > 0 && !eachRun(piece.subspan(runStart, at - runStart), frames)) return;
    if (!eachRun(piece.subspan(at, length), size_t{1})) return;
    at += length, runStart = at, frames = 0;
  }
  if (frames > 0 && !eachRun(piece.subspan(runStart, at - runStart), frames)) return;
  if (!broken_) pending_.assign(piece.begin() + static_cast<std::ptrdiff_t>(at), piece.end());
}

template <typename Alone>
size_t FrameAssembler::sameAhead(Frame bytes, size_t length, Alone& alone) {
  constexpr size_t kGroup = 8;
  size_t frames = 0;
  while (bytes.size() - frames * length >= kGroup * length) {
    bool all = true;
    for (size_t i = 0; i < kGroup; ++i) {
      auto frame = bytes.subspan((frames + i) * length, length);
      all &= FrameLength(frame) == length && !alone(frame);
    }
    if (!all) break;
    frames += kGroup;
  }
  return frames;
}

}  // namespace quorvane::protocol
