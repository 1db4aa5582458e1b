// The demo network's games.
#include "demo/demo_games.h"

#include <algorithm>
#include <array>

namespace quorvane::demo {
namespace {

// Makes the demo's games from fixed pools of names, maps and hosts, one pool per tab, with a
// seeded generator filling in the rest. StartingGames builds the line-up through NewGame, passing
// it the games made so far so that names stay apart; Turn later ages a list, replaces a full game
// through NewGame and adds players to another. The generator, the next id and the place in each
// pool live on in the catalogue, so the same seed and the same calls repeat the same games. It has
// no lock of its own: callers must take turns.
constexpr std::uint16_t kNobodyListens = 1;  // tcpmux: closed on every machine one meets

// NewGame divides by the number of games and draws from 0 to regions minus one, so neither list
// may be empty; slots must be at least 3, because it draws taken seats from 1 to slots - 2.
struct Pool {
  std::vector<std::array<const char*, 3>> games;  // name, map, host
  std::vector<const char*> regions;
  int slots;
};

const Pool& PoolOf(Tab tab) {
  static const std::array<Pool, 4> kPools{{
      {{{"DotA v6.83d -apem", "DotA v6.83d", "TolvaBot-EU1"},
        {"Legion TD Mega 3.5 #12", "Legion TD Mega 3.5", "TolvaBot-US2"},
        {"Island Defense 3.0.8", "Island Defense 3.0.8", "TolvaBot-EU3"},
        {"Footmen Frenzy 5.4", "Footmen Frenzy 5.4", "TolvaBot-US1"},
        {"Enfo's Team Survival", "Enfos Team Survival 1.5", "TolvaBot-EU2"},
        {"Castle Fight 1.14b", "Castle Fight 1.14b", "TolvaBot-US3"},
        {"Green TD 2.7 hard", "Green Circle TD 2.7", "TolvaBot-EU4"},
        {"Vampirism Fire 2.6", "Vampirism Fire 2.6", "TolvaBot-US4"}},
       {"Europe", "USA East", "USA West"},
       10},
      {{{"[Auto] Tree Tag #88", "Tree Tag 4.5", "AutoHost-01"},
        {"[Auto] Wintermaul Wars #31", "Wintermaul Wars 3.2", "AutoHost-02"},
        {"[Auto] Hero Line Wars #7", "Hero Line Wars 6.3", "AutoHost-03"},
        {"[Auto] Pyramid Escape #19", "Pyramid Escape 1.4", "AutoHost-04"},
        {"[Auto] Element TD 5.0 #4", "Element TD 5.0", "AutoHost-05"},
        {"[Auto] Sheep Tag ReVo #52", "Sheep Tag ReVo", "AutoHost-06"}},
       {"Montreal"},
       12},
      {{{"Kestrel 5v5 Ranked #1204", "DotA v6.83d", "Kestrel-Bot"},
        {"Ghost Lounge Survival", "Survival Chaos 3.1", "GhostLounge"},
        {"Kestrel Legion 4v4 #881", "Legion TD Mega 3.5", "Kestrel-Bot"},
        {"Ghost Lounge Risk", "Risk Europe 7.3", "GhostLounge"},
        {"Kestrel Island Defense #77", "Island Defense 3.0.8", "Kestrel-Bot"},
        {"Ghost Lounge Tower Wars", "Tower Wars 2.9", "GhostLounge"}},
       {"Europe"},
       10},
      {{{"chill lotr rp all welcome", "LOTR Roleplay 2.1", "Frodo"},
        {"1v1 twisted meadows", "(2)TwistedMeadows", "Grubby_fan"},
        {"angel arena noobs only", "Angel Arena 2.4", "Moonwell"},
        {"4v4 rt random", "(8)Battleground", "Peon42"},
        {"dota -sdzm private-ish", "DotA v6.83d", "Blademaster"},
        {"custom hero survival", "Custom Hero Survival 1.1", "Arthas"},
        {"bnet classic ffa", "(4)LostTemple", "Thrall"}},
       {"Brazil", "Korea", "Germany", "Poland", "Texas"},
       8},
  }};
  return kPools[static_cast<size_t>(tab)];
}

}  // namespace

// The two ranges never meet: id 1007 gives 107 on the public tab (100 to 149) and 8 on the
// autohost tab (1 to 50). The other tabs have no bot id, which keeps them out of the game-info
// list.
std::optional<std::int64_t> DemoGame::BotId() const {
  if (tab == Tab::kPublic) return 100 + static_cast<std::int64_t>(id % 50);
  if (tab == Tab::kAutohost) return 1 + static_cast<std::int64_t>(id % 50);
  return std::nullopt;
}

std::string ThirdPartyBotList() { return "127.0.0.2 Kestrel-Bot\n127.0.0.3 GhostLounge\n"; }

// One rotation counter per tab; a fifth tab would need a fifth entry, as NewGame indexes this by
// tab.
GameCatalogue::GameCatalogue(std::uint32_t seed) : random_(seed), used_(4, 0) {}

DemoGame GameCatalogue::NewGame(Tab tab, bool hosted, const std::vector<DemoGame>& listed) {
  const Pool& pool = PoolOf(tab);
  int& turn = used_[static_cast<size_t>(tab)];
  auto inUse = [&](const char* name) {
    return std::any_of(listed.begin(), listed.end(),
                       [&](const DemoGame& g) { return g.name == name; });
  };
  for (size_t tries = 1;
       tries < pool.games.size() && inUse(pool.games[turn % pool.games.size()][0]); ++tries) {
    ++turn;
  }
  const auto& [name, map, host] = pool.games[static_cast<size_t>(turn++) % pool.games.size()];
  auto pick = [this](int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(random_);
  };
  DemoGame g;
  g.id = nextId_++;
  g.tab = tab;
  g.name = inUse(name) ? std::string(name) + " #" + std::to_string(g.id) : name;
  g.map = map;
  g.host = host;
  g.region = pool.regions[static_cast<size_t>(pick(0, static_cast<int>(pool.regions.size()) - 1))];
  g.slotsTotal = pool.slots;
  g.slotsTaken = hosted ? 1 : pick(1, pool.slots - 2);
  g.hosted = hosted;
  g.hostCounter = static_cast<std::uint32_t>(pick(1, 0xFFFF)) | 0x01000000;
  g.entryKey = static_cast<std::uint32_t>(pick(1, 0x7FFFFFFF));
  g.ageSeconds = pick(5, 600);
  // Everything stays on this machine: a game without a host points at a loopback port where
  // nothing listens, so a join fails at once. The "others" get the bots' own addresses.
  g.address = Ipv4::Loopback();
  if (tab == Tab::kOthers)
    g.address = Ipv4{{127, 0, 0, static_cast<std::uint8_t>(g.host == "Kestrel-Bot" ? 2 : 3)}};
  g.port = kNobodyListens;
  return g;
}

std::vector<DemoGame> GameCatalogue::StartingGames() {
  std::vector<DemoGame> games;
  auto add = [&](Tab tab, int hosted, int shown) {
    for (int i = 0; i < hosted + shown; ++i) games.push_back(NewGame(tab, i < hosted, games));
  };
  // Every game listed can be joined: each has a scripted host behind it.
  add(Tab::kPublic, 6, 0);
  add(Tab::kAutohost, 5, 0);
  add(Tab::kOthers, 4, 0);
  add(Tab::kUnmoderated, 5, 0);
  return games;
}

void GameCatalogue::Turn(std::vector<DemoGame>& games, int seconds,
                         const std::vector<DemoGame>& alsoListed) {
  for (DemoGame& g : games) g.ageSeconds += seconds;
  // The full game closes; a fresh one of its tab opens in its place.
  auto full = std::find_if(games.begin(), games.end(), [](const DemoGame& g) {
    return !g.hosted && g.slotsTaken >= g.slotsTotal;
  });
  if (full != games.end()) {
    // The closing game is still in this copy, so its replacement does not reopen under the same
    // name.
    std::vector<DemoGame> listed = games;
    listed.insert(listed.end(), alsoListed.begin(), alsoListed.end());
    *full = NewGame(full->tab, false, listed);
  }
  std::vector<DemoGame*> open;
  for (DemoGame& g : games) {
    if (!g.hosted && g.slotsTaken < g.slotsTotal) open.push_back(&g);
  }
  // Without this, size() - 1 would wrap around to a huge upper bound.
  if (open.empty()) return;
  DemoGame& filling = *open[std::uniform_int_distribution<size_t>(0, open.size() - 1)(random_)];
  // One or two players join: 9 of 10 plus 2 is 11, cut back to 10. The game then shows as full
  // until a later step replaces it.
  filling.slotsTaken += 1 + static_cast<int>(random_() % 2);
  filling.slotsTaken = std::min(filling.slotsTaken, filling.slotsTotal);
}

}  // namespace quorvane::demo
