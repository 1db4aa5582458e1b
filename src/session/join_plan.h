// What becomes of the local game's first frame: refused (with the log's line, the player's
// words and whether the game is told), or a plan to carry out: the rewritten join, the game it
// is for, and where its host is reached. No socket: the relay's driver connects and logs.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "lan/game_info.h"
#include "session/join.h"

namespace quorvane::session {

struct JoinRefused {
  std::string logLine;
  std::string reason;     // in the player's words, for the page
  bool tellGame = false;  // the game is sent a refusal rather than left on a closed connection
};

struct JoinPlan {
  RewrittenJoin join;
  std::shared_ptr<const lan::GameInfo> game;
  lan::Endpoint remote;          // after the network's rewrites
  std::vector<std::string> log;  // what the plan says of itself, in order
};

struct JoinFacts {
  // The advertised game of a UID; none when it is not (or no longer) listed.
  std::function<std::shared_ptr<const lan::GameInfo>(std::uint32_t uid)> game;
  // Takes one of the seats of relayed games; false when every one is taken. Asked last, once
  // the join is known to be good.
  std::function<bool()> takeSeat;
  std::string username;
  std::int64_t sessionKey = 0;
  const tables::AddressTable* ipRewrite = nullptr;  // none: hosts are reached as listed
};

// The seats the player's games may hold at once (shown in the refusal).
std::variant<JoinPlan, JoinRefused> PlanJoin(const Bytes& frame, const JoinFacts& facts,
                                             size_t maxGames);

}  // namespace quorvane::session
