// Blocks for the local game's bytes, filled piece by piece and reused once nobody holds them.
#include "session/read_blocks.h"

#include <algorithm>

namespace quorvane::session {

std::span<std::uint8_t> ReadBlocks::Space() {
  if (current_ && current_->size() - fill_ >= sizes_.minPiece) return room();
  if (current_ && unheld(current_)) {
    fill_ = 0;
    return room();
  }
  if (current_) spares_.push_back(std::move(current_));
  auto reusable = std::find_if(spares_.begin(), spares_.end(), unheld);
  if (reusable != spares_.end()) {
    current_ = std::move(*reusable);
    spares_.erase(reusable);
  } else {
    current_ = std::make_shared<protocol::Bytes>(std::max(sizes_.block, sizes_.minPiece));
  }
  fill_ = 0;
  return room();
}

// While anything read is still held (the host has yet to acknowledge it), every full block
// stays: those in flight come back one after another as it does, and a flood reuses them rather
// than making new ones. Once nothing is held, all but a few go back to the heap. Asked as a read
// comes back, before anyone holds what it brought: within a flood something always is.
void ReadBlocks::letSparesGo() {
  if (spares_.size() <= sizes_.spares || !unheld(current_) ||
      !std::all_of(spares_.begin(), spares_.end(), unheld)) {
    return;
  }
  spares_.resize(sizes_.spares);
}

std::span<std::uint8_t> ReadBlocks::room() {
  size_t n = std::min(sizes_.piece, current_->size() - fill_);
  return std::span(*current_).subspan(fill_, n);
}

std::span<const std::uint8_t> ReadBlocks::Took(size_t n) {
  letSparesGo();
  auto piece = std::span<const std::uint8_t>(*current_).subspan(fill_, n);
  fill_ += n;
  return piece;
}

}  // namespace quorvane::session
