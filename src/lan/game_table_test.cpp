// The game table on its own: what each change tells the LAN screen, without a socket.
#include "lan/game_table.h"

#include <gtest/gtest.h>

namespace quorvane::lan {
namespace {

using namespace std::chrono_literals;

// Every game gets the loopback address, so a filter tells them apart by name alone. The default
// time equals a default TimePoint, so these records have age zero at `now`.
Record Game(std::uint32_t uid, const std::string& name, TimePoint time = {}) {
  GameInfo g;
  g.uid = uid;
  g.gamename = name;
  g.remoteAddr = Ipv4::Loopback();
  g.time = time;
  return std::make_shared<const GameInfo>(std::move(g));
}

std::vector<std::uint32_t> Uids(const std::vector<Record>& games) {
  std::vector<std::uint32_t> uids;
  for (const Record& g : games) uids.push_back(g->uid);
  return uids;
}

// One table runs through the whole sequence, so each step depends on the state the previous one
// left.
TEST(GameTable, EachChangeSaysWhatTheLanScreenIsTold) {
  GameTable table(60s);
  TimePoint now{};
  // b and b2 share name and address but not UID, as one game does when two polls decode it.
  Record a = Game(1, "a"), b = Game(2, "b"), b2 = Game(3, "b");
  for (const Record& g : {a, b, b2}) table.Add(g);

  Advertisement first = table.SetGames({a, b}, now);
  EXPECT_TRUE(first.withdrawn.empty());
  EXPECT_EQ(Uids(first.advertised), (std::vector<std::uint32_t>{1, 2}));
  EXPECT_TRUE(first.search);

  Advertisement chosen = table.ShowOnly(2, now);
  // Game 2 is withdrawn too, although it is advertised again: a change takes down the whole old
  // list.
  EXPECT_EQ(chosen.withdrawn, (std::vector<std::uint32_t>{1, 2}));
  EXPECT_EQ(Uids(chosen.advertised), (std::vector<std::uint32_t>{2}));
  EXPECT_EQ(table.ShownAlone(), "b");

  // The next poll's copy of the chosen game (a new UID) is still shown alone.
  EXPECT_EQ(Uids(table.SetGames({a, b2}, now).advertised), (std::vector<std::uint32_t>{3}));
  EXPECT_EQ(Uids(table.Readvertise().advertised), (std::vector<std::uint32_t>{3}));
  EXPECT_TRUE(table.Readvertise().withdrawn.empty());
  EXPECT_FALSE(table.Readvertise().search);
  EXPECT_EQ(table.ChosenGone(), std::nullopt);

  // A poll without it: every game, and the choice named as gone; back, it is alone again.
  Record b3 = Game(4, "b");
  table.Add(b3);
  EXPECT_EQ(Uids(table.SetGames({a}, now).advertised), (std::vector<std::uint32_t>{1}));
  EXPECT_EQ(table.ShownAlone(), std::nullopt);
  EXPECT_EQ(table.ChosenGone(), "b");
  EXPECT_EQ(Uids(table.SetGames({a, b3}, now).advertised), (std::vector<std::uint32_t>{4}));
  EXPECT_EQ(table.ChosenGone(), std::nullopt);

  // Only game 4 is active here, but ShowAll advertises the last poll's full list, which SetGames
  // stored before filtering.
  Advertisement all = table.ShowAll(now);
  EXPECT_EQ(all.withdrawn, (std::vector<std::uint32_t>{4}));
  EXPECT_EQ(Uids(all.advertised), (std::vector<std::uint32_t>{1, 4}));
  EXPECT_EQ(table.ShownAlone(), std::nullopt);
  EXPECT_EQ(table.ChosenGone(), std::nullopt);

  Advertisement gone = table.Withdraw(now);
  EXPECT_EQ(gone.withdrawn, (std::vector<std::uint32_t>{1, 4}));
  EXPECT_TRUE(gone.advertised.empty());
  // The calls in the braces run left to right, all after Withdraw, so each must return an empty
  // advertisement with no search.
  for (const Advertisement& after :
       {table.SetGames({a}, now), table.ShowOnly(1, now), table.ShowAll(now), table.Readvertise(),
        table.Withdraw(now)}) {
    EXPECT_TRUE(after.withdrawn.empty() && after.advertised.empty() && !after.search);
  }
}

TEST(GameTable, RecordsAreForgottenAfterTheirLifetimeAndUnknownChoicesChangeNothing) {
  GameTable table(60s);
  TimePoint start{};
  // NextUid increments before it returns, so the first UID is 1, the one looked up below.
  table.Add(Game(table.NextUid(), "old", start));
  // No record has UID 99, so ShowOnly returns before replace and not even a search is sent.
  Advertisement unknown = table.ShowOnly(99, start);
  EXPECT_TRUE(unknown.withdrawn.empty() && unknown.advertised.empty() && !unknown.search);
  (void)table.SetGames({}, start + 60s);
  // A record goes only when its age exceeds the lifetime: at 60s it stays, at 61s it is erased. An
  // empty poll is enough to trigger this, since replace cleans up first.
  EXPECT_NE(table.Find(1), nullptr);  // not older than the lifetime yet
  (void)table.SetGames({}, start + 61s);
  EXPECT_EQ(table.Find(1), nullptr);
}

}  // namespace
}  // namespace quorvane::lan
