// The demo network's games: about twenty believable games over the four tabs of the game list,
// and the turnover that keeps the list moving (a game fills up, one closes, a new one opens).
// Data only: who serves them is the network's business.
#pragma once

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "net/ipv4.h"

namespace quorvane::demo {

// Where the game list puts a game, and so how the demo lists it.
enum class Tab { kPublic, kAutohost, kOthers, kUnmoderated };

struct DemoGame {
  std::uint32_t id = 0;  // the game-info service's id
  Tab tab = Tab::kPublic;
  std::string name;
  std::string map;     // without folder and ending
  std::string host;    // the hosting bot's name
  std::string region;  // where the host stands
  int slotsTaken = 1;
  int slotsTotal = 10;
  Ipv4 address;
  std::uint16_t port = 6112;
  std::uint32_t hostCounter = 0;
  std::uint32_t entryKey = 0;
  int ageSeconds = 0;
  // A real game host on loopback serves it; the others are shown, not joinable.
  bool hosted = false;

  // Listed in the network's own text list (the others come in the JSON list).
  bool InTextList() const { return tab != Tab::kUnmoderated; }
  // Listed by the game-info service, which puts it on the public or the autohost tab.
  std::optional<std::int64_t> BotId() const;
  // The record's free text: what the unmoderated tab shows as the game's location.
  std::string Extra() const { return tab == Tab::kUnmoderated ? region : ""; }
};

// The third-party bots whose games the "others" tab shows: "address label" lines.
std::string ThirdPartyBotList();

class GameCatalogue {
 public:
  explicit GameCatalogue(std::uint32_t seed);

  // A new game for `tab`, hosted for real or not, named unlike every game `listed`; the port is
  // the caller's to set.
  DemoGame NewGame(Tab tab, bool hosted, const std::vector<DemoGame>& listed);
  // The starting line-up: how many games of each tab, and which are hosted for real.
  std::vector<DemoGame> StartingGames();
  // One step of turnover over `games` (never hosted ones: their hosts decide): one game gains a
  // player, a full one closes and a fresh one takes its place. Every game ages by `seconds`.
  // `alsoListed`: the other games listed beside `games`, whose names a new game must not take.
  void Turn(std::vector<DemoGame>& games, int seconds,
            const std::vector<DemoGame>& alsoListed = {});

 private:
  std::mt19937 random_;
  std::uint32_t nextId_ = 1000;
  std::vector<int> used_;  // rotation through each tab's name pool
};

}  // namespace quorvane::demo
