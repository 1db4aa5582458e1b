// Listening for the games advertised on this machine's LAN, as Warcraft III's LAN screen does.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "base/error.h"
#include "demo/lan_screen.h"
#include "net/ipv4.h"

namespace quorvane::demo {

struct SeenGame {
  LanScreenGame game;
  Ipv4 from;  // the advertiser, where a join goes
};

struct ListOptions {
  int port = 6112;
  std::uint32_t version = 0;  // the search's game version; 0: 26, and every version is shown
  std::chrono::milliseconds wait{6000};
  // Ends the wait early once it holds for the games seen so far.
  std::function<bool(const std::vector<SeenGame>&)> enough = [](const auto&) { return false; };
};

// Sends a W3GS_SEARCHGAME to the LAN and collects the advertisements that arrive on `port`
// (shared with a game client running there) for the wait, withdrawn games left out. Fails when
// the port cannot be bound.
Result<std::vector<SeenGame>> ListLanGames(const ListOptions& options);

// The games as lines of a table: name, map, host, slots, port to join, sender.
std::string FormatGames(const std::vector<SeenGame>& games);

}  // namespace quorvane::demo
