// The games the player watches for: a watch is a map or a word of a game's name, matched without
// regard to case against each listed game's name and map. A game is known by its name and host
// (its id changes every cycle); it is new once, the first time it is listed while it matches.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "lan/game_info.h"

namespace quorvane::login {

struct WatchedGame {
  std::uint32_t uid = 0;  // as advertised now
  std::string gamename;
  std::string map;
  std::string watch;       // the first watch it matches, as the player typed it
  std::int64_t since = 0;  // Unix seconds: when it was first listed while it matched
  std::int64_t slotsTaken = 0, slotsTotal = 0;
  Ipv4 host;
};

class GameWatches {
 public:
  // How many games are remembered as told, so that a long run does not grow without end.
  static constexpr size_t kMaxTold = 4096;

  // The player's watches; the games listed now that they match are taken as seen (the player
  // looks at the list while choosing a watch), not as new.
  void SetWatches(std::vector<std::string> watches, const std::vector<lan::GameInfo>& listed,
                  std::int64_t now);
  // The games listed now; the watched games among them listed for the first time.
  std::vector<WatchedGame> Listed(const std::vector<lan::GameInfo>& games, std::int64_t now);
  // The watched games listed now.
  std::vector<WatchedGame> Current() const { return current_; }

 private:
  // The games the watches match now; `since` of those already known kept.
  std::vector<WatchedGame> matching(const std::vector<lan::GameInfo>& games,
                                    std::int64_t now) const;
  void remember(const std::string& key);

  std::vector<std::pair<std::string, std::string>> watches_;  // as typed, in lower case
  std::vector<WatchedGame> current_;
  std::set<std::string> told_;
  std::deque<std::string> toldOrder_;  // oldest first, to forget past kMaxTold
};

}  // namespace quorvane::login
