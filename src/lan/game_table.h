// The advertiser's game table: every decoded game by its UID, the last poll's games, those in
// the LAN screen now and the player's choice of one. Each change comes back as the datagrams
// that tell the LAN screen about it; the table itself sends nothing and takes no lock (its owner
// guards it).
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/timings.h"
#include "lan/game_info.h"

namespace quorvane::lan {

using Record = std::shared_ptr<const GameInfo>;
using TimePoint = std::chrono::steady_clock::time_point;

// What the LAN screen is told, in this order: DECREATEGAME for each withdrawn UID, the GAMEINFO
// of each advertised game, then SEARCHGAME (which LAN hosts answer).
struct Advertisement {
  std::vector<std::uint32_t> withdrawn;
  std::vector<Record> advertised;
  bool search = false;
};

class GameTable {
 public:
  explicit GameTable(Duration recordLifetime) : recordLifetime_(recordLifetime) {}

  std::uint32_t NextUid() { return ++gameCounter_; }
  // Keeps `record` findable under its UID until it is older than the record lifetime.
  void Add(Record record);
  Record Find(std::uint32_t uid) const;

  // A poll's games: all of them, or only the chosen one while it is among them.
  Advertisement SetGames(std::vector<Record> games, TimePoint now);
  // Only the game with `uid` from now on, across polls; an unknown UID clears the choice and
  // changes nothing in the LAN screen.
  Advertisement ShowOnly(std::uint32_t uid, TimePoint now);
  // Clears the choice; every game of the last poll at once.
  Advertisement ShowAll(TimePoint now);
  // The advertised games' GAMEINFO again, unchanged.
  Advertisement Readvertise() const;
  // Every game off the LAN screen for good: later changes tell it nothing.
  Advertisement Withdraw(TimePoint now);

  size_t Advertised() const { return activeGames_.size(); }
  // The chosen game's name, while it is advertised alone.
  std::optional<std::string> ShownAlone() const;
  // The chosen game's name while the last poll did not list it.
  std::optional<std::string> ChosenGone() const;
  const std::vector<Record>& LastGames() const { return lastGames_; }

 private:
  // Withdraws the advertised games and advertises `games` instead.
  Advertisement replace(std::vector<Record> games, TimePoint now);
  void forgetOldRecords(TimePoint now);

  const Duration recordLifetime_;
  std::unordered_map<std::uint32_t, Record> games_;
  std::vector<Record> lastGames_;
  std::vector<Record> activeGames_;
  std::optional<Filter> filter_;
  bool withdrawn_ = false;
  std::uint32_t gameCounter_ = 0;
};

}  // namespace quorvane::lan
