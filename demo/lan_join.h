// Joining a LAN game as Warcraft III does: the REQJOIN with the advertised host counter and
// entry key, then the lobby and the game as the host shows them, answering what a game client
// answers (pings, the map check, every turn).
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "base/error.h"
#include "base/stop_signal.h"
#include "demo/lan_list.h"

namespace quorvane::demo {

struct JoinOptions {
  std::string game;  // the advertised name
  std::string player = "LanPlayer";
  ListOptions list;
  std::function<void(const std::string&)> print;  // one line of what happens
};

// Turns as the client saw them: a gap is a lost turn, a repeat a doubled one.
struct TurnCount {
  std::uint32_t received = 0;
  std::uint32_t lost = 0;
  std::uint32_t doubled = 0;
  // On leaving, the other side did not close within kLeaveWait (a host that is away, a relay
  // that waits for it): the connection was closed without it.
  bool closedUnanswered = false;
};

// How long a leave waits for the other side to close the connection.
inline constexpr auto kLeaveWait = std::chrono::seconds(1);

// Plays until `leave` is signalled (then leaves the game as a player does, and is gone within
// kLeaveWait whatever the other side does) or the host's side ends. Fails when no such game is
// advertised, the join is refused or the connection is lost.
Result<TurnCount> JoinLanGame(const JoinOptions& options, StopSignal& leave);

}  // namespace quorvane::demo
