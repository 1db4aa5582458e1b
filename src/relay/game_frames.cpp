/*
 * Keeps a duplicate-free list of laggers, words a refused join for the player, and derives the
 * stage on demand from flags set elsewhere.
 */
#include "relay/game_frames.h"

#include <fmt/format.h>

#include <algorithm>

#include "protocol/w3gs_messages.h"

namespace quorvane::relay {

namespace w3gs = protocol::w3gs;

void GameFrames::LagStarts(std::span<const std::uint8_t> players) {
  for (std::uint8_t id : players) {
    // Listing a player once lets the single erase in LagStops remove them completely.
    if (std::find(laggers_.begin(), laggers_.end(), id) == laggers_.end()) laggers_.push_back(id);
  }
}

void GameFrames::LagStops(std::uint8_t player) {
  if (auto it = std::find(laggers_.begin(), laggers_.end(), player); it != laggers_.end()) {
    laggers_.erase(it);
  }
}

void GameFrames::Reject(std::uint32_t code) {
  switch (code) {
    case w3gs::kRejectFull:
      rejected_ = "The host refused the join: the game is full.";
      break;
    case w3gs::kRejectStarted:
      rejected_ = "The host refused the join: the game has started.";
      break;
    case w3gs::kRejectWrongPassword:
      rejected_ = "The host refused the login: log in again.";
      break;
    default:
      rejected_ = fmt::format("The host refused the join (reason {}).", code);
  }
}

std::string_view GameFrames::Stage() const {
  // The furthest sign wins: an action gives "playing" even if no countdown end was seen, and pid 0
  // means no slot yet.
  return actionReceived_ ? "playing" : started_ ? "loading" : pid_ != 0 ? "lobby" : "joining";
}

}  // namespace quorvane::relay
