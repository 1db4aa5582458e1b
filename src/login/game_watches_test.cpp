#include "login/game_watches.h"

#include <gtest/gtest.h>

namespace quorvane::login {
namespace {

lan::GameInfo Game(std::uint32_t uid, const std::string& name, const std::string& map,
                   std::uint8_t host = 7) {
  lan::GameInfo game;
  game.uid = uid;
  game.gamename = name;
  game.map = map;
  game.remoteAddr = Ipv4{{198, 51, 100, host}};
  game.slotsTaken = 3;
  game.slotsTotal = 10;
  return game;
}

std::vector<std::string> Names(const std::vector<WatchedGame>& games) {
  std::vector<std::string> out;
  for (const auto& g : games) out.push_back(g.gamename);
  return out;
}

// A watch matches a game's name or map whatever the case, in any script; each game is new
// once, however its id changes from cycle to cycle and even when it leaves and comes back.
TEST(GameWatches, AGameIsNewOnceAndMatchedWhateverTheCase) {
  GameWatches watches;
  watches.SetWatches({"island defense", "ÜBER"}, {}, 100);
  auto fresh =
      watches.Listed({Game(1, "ID #7", "Maps\\Island Defense 3.1.w3x"), Game(2, "dota", "DotA.w3x"),
                      Game(3, "Über Tag", "x.w3x"), Game(4, "Island Defense #8", "y.w3x", 9)},
                     100);
  EXPECT_EQ(Names(fresh), (std::vector<std::string>{"ID #7", "Über Tag", "Island Defense #8"}));
  EXPECT_EQ(fresh[0].watch, "island defense");
  EXPECT_EQ(fresh[0].since, 100);
  EXPECT_EQ(fresh[1].watch, "ÜBER");
  // The next cycle: new ids, one game gone.
  fresh = watches.Listed(
      {Game(11, "ID #7", "Maps\\Island Defense 3.1.w3x"), Game(13, "Über Tag", "x.w3x")}, 105);
  EXPECT_TRUE(fresh.empty());
  auto current = watches.Current();
  ASSERT_EQ(current.size(), 2u);
  EXPECT_EQ(current[0].uid, 11u);
  EXPECT_EQ(current[0].since, 100);  // since it was first listed
  // Back after a cycle away: not new again.
  fresh = watches.Listed({Game(24, "Island Defense #8", "y.w3x", 9)}, 110);
  EXPECT_TRUE(fresh.empty());
  EXPECT_EQ(watches.Current()[0].since, 110);
  // The same name on another host is another game.
  fresh = watches.Listed({Game(25, "Island Defense #8", "y.w3x", 10)}, 115);
  EXPECT_EQ(Names(fresh), (std::vector<std::string>{"Island Defense #8"}));
}

// A watch the player adds takes the games listed at that moment as seen; later games are new.
TEST(GameWatches, AWatchAddedWhileItsGamesAreListedCallsOnlyForLaterOnes) {
  GameWatches watches;
  std::vector<lan::GameInfo> listed{Game(1, "Legion TD", "LTD.w3x")};
  EXPECT_TRUE(watches.Listed(listed, 10).empty());  // nothing is watched until the player asks
  watches.SetWatches({"legion"}, listed, 20);
  EXPECT_EQ(Names(watches.Current()), (std::vector<std::string>{"Legion TD"}));
  listed.push_back(Game(2, "legion td mega", "LTD.w3x", 8));
  EXPECT_EQ(Names(watches.Listed(listed, 25)), (std::vector<std::string>{"legion td mega"}));
  watches.SetWatches({}, listed, 30);
  EXPECT_TRUE(watches.Current().empty());
}

}  // namespace
}  // namespace quorvane::login
