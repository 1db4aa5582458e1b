// How the network's services stand for the page's status line: each feed's health, and the one
// line that matters most.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "feeds/feed_health.h"

namespace quorvane::login {

struct NetworkHealth {
  bool ok = true;
  // Unix seconds of the last good answer of what the reason is about (while ok: of either game
  // list); 0: none yet.
  std::int64_t since = 0;
  std::string reason;  // the worst trouble, in a player's words; empty while ok
  std::map<feeds::Feed, feeds::FeedHealth> sources;
};

// The worst first: both game lists failing (the network out of reach), one of them, games held
// back for the third-party bot list (`waitingForBots` of them), the game details.
NetworkHealth Summarize(std::map<feeds::Feed, feeds::FeedHealth> sources, size_t waitingForBots);

}  // namespace quorvane::login
