#include "session/session_registry.h"

#include <gtest/gtest.h>

#include "testkit/fake_clock.h"
#include "testkit/kernel_round_trip.h"
#include "testkit/session_fixture.h"
#include "testkit/waits.h"

namespace quorvane::session::test {
namespace {

// Withdrawing the games ends every relayed game as Close does, and waits for it.
TEST(SessionRegistry, CloseAllEndsEveryGame) {
  Session a, b;
  a.StartArmedGame();
  b.Start();
  ASSERT_TRUE(b.host.WaitForJoin());
  SessionRegistry games;
  games.Add(a.conn);
  games.Add(b.conn);
  EXPECT_EQ(games.Live(), 2u);
  games.CloseAll();
  EXPECT_EQ(games.Live(), 0u);
  EXPECT_TRUE(a.conn->Ended() && b.conn->Ended());
  for (Session* s : {&a, &b}) {
    EXPECT_TRUE(s->local->WaitForClose());
    ASSERT_TRUE(s->host.WaitForReceived(1));
    EXPECT_EQ(s->host.Received().back(), LeaveGamePacket());
  }
  // A join that arrives during the shutdown is closed at once.
  Session late;
  late.Start();
  games.Add(late.conn);
  EXPECT_TRUE(late.conn->Ended());
  EXPECT_TRUE(late.local->WaitForClose());
}

// The game's look follows it from the join to its end; a reconnection shows while it lasts.
TEST(SessionRegistry, StatusesFollowTheGame) {
  Session s;
  auto state = [&] { return std::string(s.conn->Snapshot().state); };
  s.Start();
  ASSERT_TRUE(s.host.WaitForJoin());
  EXPECT_EQ(state(), "joining");
  s.host.Send(SlotInfo(2));
  ASSERT_TRUE(testkit::Eventually([&] { return s.conn->Snapshot().gproxy; }));
  EXPECT_EQ(state(), "lobby");
  s.host.Send(W3gs(w3gs::kCountdownEnd, {}));
  ASSERT_TRUE(testkit::Eventually([&] { return state() == "loading"; }));
  s.host.Send(Action(0));
  ASSERT_TRUE(testkit::Eventually([&] { return state() == "playing"; }));
  s.local->Send(LocalFrame(1));
  const bool roundTrips = testkit::KernelTellsRoundTrip();
  ASSERT_TRUE(testkit::Eventually([&] {
    auto look = s.conn->Snapshot();
    return look.totalLocalPackets == 2 && (look.roundTrip.has_value() || !roundTrips);
  }));
  auto look = s.conn->Snapshot();
  EXPECT_EQ(look.gamename, "dota");
  EXPECT_EQ(look.hostPort, s.host.Port());
  EXPECT_EQ(look.emptyActionsGranted, 3);
  EXPECT_EQ(look.totalLocalPackets, 2);  // the join and one frame
  EXPECT_GE(look.totalRemotePackets, 3);
  if (roundTrips) {
    EXPECT_LT(*look.roundTrip, std::chrono::seconds(3));
  }

  s.host.Cut();
  ASSERT_TRUE(testkit::Eventually([&] { return s.conn->Snapshot().reconnections == 1; }));
  EXPECT_EQ(state(), "playing");
}

TEST(SessionRegistry, AGameThatEndedStaysListedForAMinute) {
  testkit::FakeClock clock;
  SessionRegistry games(clock);
  // The host's reconnect port leads nowhere: the game stays reconnecting until it is closed.
  // (Port 1: nothing listens there, and no test running beside this one can take it.)
  Session s(GproxyGrant{.reconnectPort = 1});
  s.StartArmedGame();
  games.Add(s.conn);
  s.host.Cut();
  ASSERT_TRUE(testkit::Eventually([&] { return games.Statuses().at(0).state == "reconnecting"; }));
  EXPECT_GT(*games.Statuses().at(0).reconnectTimeLeft, std::chrono::milliseconds(0));
  s.conn->Close();
  s.conn->Wait();
  ASSERT_EQ(games.Statuses().size(), 1u);
  EXPECT_EQ(games.Statuses().at(0).state, "ended");
  clock.Advance(std::chrono::seconds(59));
  EXPECT_EQ(games.Statuses().size(), 1u);
  clock.Advance(std::chrono::seconds(1));
  EXPECT_TRUE(games.Statuses().empty());
}

}  // namespace
}  // namespace quorvane::session::test
