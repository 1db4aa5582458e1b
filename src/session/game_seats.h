// How many games may be relayed at once. A player plays one game at a time; the bound keeps a
// flood of joins from becoming as many links to real hosts, each with the account's session key.
#pragma once

#include <mutex>

#include "base/log.h"

namespace quorvane::session {

// Four: a player's game, and room for a game being left while the next one is joined.
inline constexpr int kMaxRelayedGames = 4;

class GameSeats {
 public:
  explicit GameSeats(int capacity = kMaxRelayedGames) : capacity_(capacity) {}

  // False when every seat is taken; the first refusal of a burst is logged.
  bool Take() {
    std::lock_guard lock(mu_);
    if (taken_ >= capacity_) {
      if (!refusing_)
        Log("[conn] error: {} games are relayed already; refusing more joins", taken_);
      refusing_ = true;
      return false;
    }
    refusing_ = false;
    ++taken_;
    return true;
  }
  void Give() {
    std::lock_guard lock(mu_);
    --taken_;
  }
  int Taken() {
    std::lock_guard lock(mu_);
    return taken_;
  }

 private:
  const int capacity_;
  std::mutex mu_;
  int taken_ = 0;
  bool refusing_ = false;
};

}  // namespace quorvane::session
