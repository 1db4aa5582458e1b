// Where the local read loop reads the game's bytes: blocks filled one piece after another, whose
// bytes are never written again while anyone else holds the block. The relay keeps the frames
// the host has not acknowledged by holding their block rather than copying them; a block that
// nobody holds any more is filled again from its start, so a steady game reuses a few blocks.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "protocol/bytes.h"
#include "relay/frame_queue.h"

namespace quorvane::session {

class ReadBlocks {
 public:
  struct Sizes {
    size_t piece = 256 << 10;    // the most one read takes
    size_t minPiece = 64 << 10;  // the least room a read is given
    size_t block = 1 << 20;
    size_t spares = 2;  // full blocks that nobody holds, kept for reuse
  };
  ReadBlocks() : ReadBlocks(Sizes{}) {}
  explicit ReadBlocks(Sizes sizes) : sizes_(sizes) {}

  // Where the next piece goes. Called where the holders of the blocks cannot let one go at the
  // same time (they do so under the game's lock, which the caller holds).
  std::span<std::uint8_t> Space();
  // `n` bytes were read into the last Space(): the piece, unchanged while Held() is held. May
  // free spares, which needs no lock: a block nobody else holds cannot be taken up again, and
  // freeing it follows its last holder's letting go as any shared block does.
  std::span<const std::uint8_t> Took(size_t n);
  relay::FrameQueue::Keep Held() const { return current_; }

 private:
  using Block = std::shared_ptr<protocol::Bytes>;
  std::span<std::uint8_t> room();
  void letSparesGo();
  static bool unheld(const Block& b) { return b.use_count() == 1; }

  const Sizes sizes_;
  Block current_;
  size_t fill_ = 0;
  std::vector<Block> spares_;  // full ones, oldest first: every one still held, a few more
};

}  // namespace quorvane::session
