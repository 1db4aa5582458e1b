#include "session/read_blocks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <memory>
#include <vector>

namespace quorvane::session {
namespace {

// Pieces follow one another in a block; a full block is filled again only once nobody else
// holds it, else another is used. Bytes someone holds are never handed out to be read into.
TEST(ReadBlocks, NoPieceIsReadIntoWhileItsBlockIsHeld) {
  ReadBlocks blocks({.piece = 300, .minPiece = 100, .block = 1000, .spares = 2});
  std::vector<relay::FrameQueue::Keep> held;  // what a relay still holds
  std::vector<std::span<const std::uint8_t>> heldPieces;
  auto overlaps = [&](std::span<std::uint8_t> space) {
    return std::any_of(heldPieces.begin(), heldPieces.end(), [&](auto piece) {
      std::less<const std::uint8_t*> before;
      return before(space.data(), piece.data() + piece.size()) &&
             before(piece.data(), space.data() + space.size());
    });
  };
  for (int round = 0; round < 200; ++round) {
    auto space = blocks.Space();
    ASSERT_GE(space.size(), 100u);
    ASSERT_LE(space.size(), 300u);
    ASSERT_FALSE(overlaps(space)) << round;
    size_t n = 1 + (static_cast<size_t>(round) * 37) % space.size();
    std::fill_n(space.begin(), n, static_cast<std::uint8_t>(round));
    auto piece = blocks.Took(n);
    ASSERT_EQ(piece.data(), space.data());
    ASSERT_EQ(piece.size(), n);
    if (round % 3 != 0) {  // held for a while, as the relay keeps unacknowledged frames
      held.push_back(blocks.Held());
      heldPieces.push_back(piece);
    }
    if (round % 5 == 4) {  // an acknowledgement lets the oldest go
      size_t drop = std::min<size_t>(held.size(), 3);
      held.erase(held.begin(), held.begin() + static_cast<std::ptrdiff_t>(drop));
      heldPieces.erase(heldPieces.begin(), heldPieces.begin() + static_cast<std::ptrdiff_t>(drop));
    }
    for (size_t i = 0; i < heldPieces.size(); ++i) {  // what is held is as it was read
      ASSERT_TRUE(std::all_of(heldPieces[i].begin(), heldPieces[i].end(),
                              [&](std::uint8_t b) { return b == heldPieces[i][0]; }));
    }
  }
}

// A flood keeps several blocks in flight, let go one after another as the host acknowledges
// them: every one is reused, none is freed and made anew. Once the host has caught up, all but
// the spares go back to the heap.
TEST(ReadBlocks, AFloodReusesItsBlocksAndGivesThemBackOnceAcknowledged) {
  constexpr size_t kInFlight = 6;
  ReadBlocks blocks({.piece = 100, .minPiece = 100, .block = 100, .spares = 1});
  std::deque<relay::FrameQueue::Keep> inFlight;
  std::vector<std::weak_ptr<const void>> seen;  // every block, once
  for (int round = 0; round < 100; ++round) {
    blocks.Space();
    blocks.Took(100);
    auto held = blocks.Held();
    bool known = std::any_of(seen.begin(), seen.end(), [&](const auto& w) {
      return !w.owner_before(held) && !held.owner_before(w);
    });
    if (!known) seen.push_back(held);
    inFlight.push_back(std::move(held));
    // The host acknowledges the oldest, a varying number at a time.
    size_t acked = round % 4 == 3 ? 4 : round % 4 == 1 ? 1 : 0;
    while (acked-- > 0 && inFlight.size() > 1) inFlight.pop_front();
    while (inFlight.size() > kInFlight) inFlight.pop_front();
    ASSERT_TRUE(std::none_of(seen.begin(), seen.end(), [](auto& w) { return w.expired(); }))
        << "a block was freed within the flood, at round " << round;
  }
  EXPECT_LE(seen.size(), kInFlight + 2);
  inFlight.clear();  // the host has caught up
  blocks.Space();
  blocks.Took(10);
  auto alive = std::count_if(seen.begin(), seen.end(), [](auto& w) { return !w.expired(); });
  EXPECT_LE(alive, 2);  // the block being read into and one spare
}

}  // namespace
}  // namespace quorvane::session
