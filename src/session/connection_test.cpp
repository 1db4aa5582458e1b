// A relayed game over real loopback sockets: a fake local client, the Connection, and a
// scripted game host that speaks W3GS and the host side of GProxy++.
#include "session/connection.h"

#include <gtest/gtest.h>

#include <random>

#include "base/log.h"
#include "protocol/frame.h"
#include "protocol/gproxy_messages.h"
#include "protocol/w3gs_messages.h"
#include "testkit/fake_clock.h"
#include "testkit/log_capture.h"
#include "testkit/session_fixture.h"
#include "testkit/waits.h"

namespace quorvane::session::test {
namespace {

TEST(Connection, JoinIsRewrittenAndTheSlotTableTriggersOfferAndSpoofCheck) {
  Session s;
  s.Start();
  ASSERT_TRUE(s.host.WaitForJoin());
  Bytes join = s.host.Join();
  EXPECT_EQ(protocol::ReadUint32At(join, 4), 0x01000002u);
  EXPECT_EQ(std::string(join.begin() + 19, join.begin() + 25), "Player");
  s.host.Send(SlotInfo(2));
  ASSERT_TRUE(s.host.WaitForGproxy(1));
  EXPECT_EQ(s.host.GproxyFrames()[0], (Bytes{0xF8, 0x01, 0x08, 0, 1, 0, 0, 0}));
  ASSERT_TRUE(s.services.WaitForRequests("/spoofcheck", 1));
  EXPECT_EQ(s.services.RequestsTo("/spoofcheck")[0].form,
            (Form{{"gamename", "dota"}, {"sessionkey", "42"}, {"username", "Player"}}));
  ASSERT_TRUE(s.local->WaitFor([](auto& r) { return r.size() >= 2; }));
  auto got = s.local->Received();
  EXPECT_EQ(got[0], SlotInfo(2));
  EXPECT_EQ(got[1],
            ChatFromHostPacket(2, false, "Disconnect protection ready, with 3 empty actions."));
}

// The spoof check waits a moment after the slot table; a game that ends meanwhile posts none.
TEST(Connection, NoSpoofCheckAfterTheGameEnded) {
  Session s;
  s.options.timings.spoofCheckDelay = std::chrono::minutes(1);
  s.Start();
  ASSERT_TRUE(s.host.WaitForJoin());
  s.host.Send(SlotInfo(2));
  ASSERT_TRUE(s.host.WaitForGproxy(1));  // the slot table was handled: the check is waiting
  s.conn->Close();
  s.conn->Wait();  // every task, the spoof check's too, has ended
  EXPECT_TRUE(s.services.RequestsTo("/spoofcheck").empty());
}

// A host that cannot be reached again is not tried for ever: after 11 minutes (no host waits
// longer than 10 for a player) the game ends with a line saying so.
TEST(Connection, ReconnectionGivesUpAfterElevenMinutes) {
  // Port 1: nothing listens there, and no test running beside this one can take it (a port
  // freed by a closed listener could be taken by another test and then answer).
  constexpr std::uint16_t kDeadPort = 1;
  testkit::AheadClock clock;  // outlives the game, whose tasks read it to their end
  Session s(GproxyGrant{.reconnectPort = kDeadPort});
  s.options.clock = &clock;
  s.StartArmedGame();
  LogCapture log;
  s.host.Cut();
  ASSERT_TRUE(testkit::Eventually([&] { return log.Count("[conn] reconnect error: ") >= 2; }));
  EXPECT_FALSE(s.conn->Ended());
  clock.SetAhead(std::chrono::minutes(10));
  ASSERT_TRUE(testkit::Eventually([&] { return log.Count("[conn] reconnect error: ") >= 4; }));
  EXPECT_FALSE(s.conn->Ended());  // ten minutes: still trying
  clock.SetAhead(std::chrono::minutes(11));
  EXPECT_TRUE(s.local->WaitForClose());
  const Bytes gaveUp = ChatFromHostPacket(
      2, true, "Disconnect protection gave up: the host could not be reached for 11 minutes.");
  EXPECT_TRUE(
      s.local->WaitFor([&](auto& r) { return std::find(r.begin(), r.end(), gaveUp) != r.end(); }));
  s.conn->Wait();
  EXPECT_TRUE(log.Contains("[conn] disconnect protection gave up after 11 minutes"));
}

TEST(Connection, KeptHostCounterWithEntryKeyNeverOffersGproxy) {
  Session s(GproxyGrant{}, /*keep=*/true);
  s.Start(/*entryKey=*/55);
  ASSERT_TRUE(s.host.WaitForJoin());
  s.host.Send(SlotInfo(2));
  s.host.Send(Action(1));
  ASSERT_TRUE(s.local->WaitFor([](auto& r) { return r.size() >= 2; }));
  EXPECT_TRUE(s.host.GproxyFrames().empty());
  EXPECT_EQ(s.local->Received()[1], Action(1));  // no empty actions either
}

TEST(Connection, EmptyActionsAheadOfEveryActionAndAcks) {
  Session s;
  s.Start();
  ASSERT_TRUE(s.host.WaitForJoin());
  s.host.Send(W3gs(0x3D, {1}));  // before the handshake: counted, not acknowledged
  s.host.Send(SlotInfo(2));
  ASSERT_TRUE(s.local->WaitFor([](auto& r) { return r.size() >= 3; }));
  s.host.Send(Action(1));
  s.host.Send(Action(2));
  ASSERT_TRUE(s.local->WaitFor([](auto& r) { return r.size() >= 11; }));
  auto got = s.local->Received();
  std::vector<Bytes> want{kEmpty, kEmpty, kEmpty, Action(1), kEmpty, kEmpty, kEmpty, Action(2)};
  EXPECT_EQ(std::vector<Bytes>(got.begin() + 3, got.end()), want);
  ASSERT_TRUE(s.host.WaitForGproxy(3));
  auto gps = s.host.GproxyFrames();
  EXPECT_EQ(gps[1], gps::Encode(gps::Ack{3}));
  EXPECT_EQ(gps[2], gps::Encode(gps::Ack{4}));
}

TEST(Connection, OutageFeedsThenOneEmptyActionAfterIt) {
  // Outlives the game, whose tasks read it to their end.
  testkit::FakeClock clock(std::chrono::steady_clock::now());
  Session s;
  // The watchdog looks every few milliseconds; the game's clock moves only when the test says.
  s.options.clock = &clock;
  s.StartArmedGame();
  s.host.Send(W3gs(w3gs::kStartLag, Bytes{2, 2, 0, 0, 0, 0, 5, 0, 0, 0, 0}));
  ASSERT_TRUE(s.local->WaitFor([](auto& r) { return r.size() >= 8; }));
  auto feeds = [](const std::vector<Bytes>& r) {
    return std::count(r.begin() + 7, r.end(), kEmpty);
  };
  for (int fed = 1; fed <= 2; ++fed) {
    clock.Advance(s.options.timings.emptyActionPeriod);
    ASSERT_TRUE(s.local->WaitFor([&](auto& r) { return feeds(r) >= fed; }));
  }
  s.host.Send(Action(1));
  ASSERT_TRUE(s.local->WaitFor([](auto& r) { return r.back() == Action(1); }));
  auto got = s.local->Received();
  std::vector<Bytes> feed{StopLagPacket(2), StopLagPacket(5), kEmpty, StartLagPacket({2, 5})};
  std::vector<Bytes> want{W3gs(w3gs::kStartLag, Bytes{2, 2, 0, 0, 0, 0, 5, 0, 0, 0, 0})};
  for (int i = 0; i < 2; ++i) want.insert(want.end(), feed.begin(), feed.end());
  want.push_back(kEmpty);
  want.push_back(Action(1));
  EXPECT_EQ(std::vector<Bytes>(got.begin() + 7, got.end()), want);
  EXPECT_EQ(StartLagPacket({2, 5}),
            (Bytes{0xF7, 0x10, 15, 0, 2, 2, 0x60, 0xEA, 0, 0, 5, 0x60, 0xEA, 0, 0}));
}

TEST(Connection, LobbyFailureCloses) {
  Session s;
  s.Start();
  ASSERT_TRUE(s.host.WaitForJoin());
  s.host.Send(SlotInfo(2));
  ASSERT_TRUE(s.local->WaitFor([](auto& r) { return r.size() >= 2; }));
  s.host.Cut();
  EXPECT_TRUE(s.local->WaitForClose());
  s.conn->Wait();
  EXPECT_EQ(s.host.Reconnects(), 0);
}

TEST(Connection, LocalLeaveGamePreventsReconnection) {
  Session s;
  s.StartArmedGame();
  Bytes leave = W3gs(w3gs::kLeaveGame, Bytes{7, 0, 0, 0});
  s.local->Send(leave);
  ASSERT_TRUE(s.host.WaitForReceived(1));
  s.host.Cut();
  EXPECT_TRUE(s.local->WaitForClose());
  s.conn->Wait();
  EXPECT_EQ(s.host.Reconnects(), 0);
  EXPECT_EQ(s.host.Received(), std::vector<Bytes>{leave});
}

// A player who quits while the route to the host is down must not keep the other players
// waiting: the relay goes on reconnecting, and the host hears of the leave when it is back.
TEST(Connection, ALeaveDuringAnOutageStillReachesTheHost) {
  Session s;
  s.options.timings.attemptSpacing = 50ms;
  s.StartArmedGame();
  s.host.RefuseReconnects(true);
  s.host.Cut();
  ASSERT_TRUE(testkit::Eventually([&] { return s.conn->Snapshot().state == "reconnecting"; }));
  Bytes leave = W3gs(w3gs::kLeaveGame, Bytes{7, 0, 0, 0});
  s.local->Send(leave);
  s.local->Close();
  ASSERT_TRUE(testkit::Eventually([&] { return s.conn->Snapshot().state == "leaving"; }));
  EXPECT_EQ(s.conn->Snapshot().reason, "Leaving — telling the host");
  s.host.RefuseReconnects(false);
  ASSERT_TRUE(s.host.WaitForReceived(1));
  EXPECT_EQ(s.host.Received(), std::vector<Bytes>{leave});
  ASSERT_TRUE(testkit::Eventually([&] { return s.conn->Snapshot().closed; }));
  EXPECT_EQ(s.conn->Snapshot().reason, "You left the game.");
  EXPECT_EQ(s.host.Reconnects(), 1);
}

// The player's frames wait for the answer to the offer only as long as this host could need:
// a host that answered the join at once and ignores the offer holds them half a second, not
// the longest limit.
TEST(Connection, AnUnansweredOfferHoldsThePlayerOnlyAsLongAsTheHostNeeds) {
  Session s(std::nullopt);
  s.options.timings.offerAnswerLimit = 3s;
  s.Start();
  ASSERT_TRUE(s.host.WaitForJoin());
  s.host.Send(SlotInfo(2));
  ASSERT_TRUE(s.local->WaitFor([](auto& r) { return !r.empty(); }));
  auto sent = std::chrono::steady_clock::now();
  s.local->Send(W3gs(w3gs::kOutgoingAction, Bytes{1, 2, 3, 4}));
  ASSERT_TRUE(s.host.WaitForReceived(1));
  auto held = std::chrono::steady_clock::now() - sent;
  EXPECT_GE(held, 450ms);  // held for the answer, at least the floor
  EXPECT_LT(held, 2500ms) << "held for "
                          << std::chrono::duration_cast<std::chrono::milliseconds>(held).count()
                          << " ms";
}

TEST(Connection, ConcurrentCloseSendsOneLeaveGame) {
  Session s;
  s.StartArmedGame();
  std::thread a([&] { s.conn->Close(); });
  std::thread b([&] { s.conn->Close(); });
  a.join();
  b.join();
  s.conn->Wait();
  EXPECT_TRUE(s.local->WaitForClose());
  ASSERT_TRUE(s.host.WaitForLinksEnded(1));
  EXPECT_EQ(s.host.Received(), std::vector<Bytes>{LeaveGamePacket()});
}

TEST(Connection, UnusableFirstFramesEndTheSession) {
  Bytes notJoin = W3gs(0x26, Bytes(20, 1));
  Bytes tooShort = W3gs(w3gs::kReqJoin, Bytes(7, 1));
  Bytes unknownGame = ReqJoin(0xFFFFFFF0, 0, "me");
  struct Case {
    const Bytes* first;
    const char* line;
  };
  for (const Case& c : {Case{&notJoin, "[conn] error: first packet is not a REQJOIN"},
                        Case{&tooShort, "[conn] error: bad REQJOIN packet"},
                        Case{&unknownGame, "[conn] error: invalid game 4294967280 requested"}}) {
    Session s;
    LogCapture log;
    s.Start(0, c.first);
    EXPECT_TRUE(s.local->WaitForClose()) << c.line;
    s.conn->Wait();
    EXPECT_TRUE(log.Contains(c.line)) << c.line;
    EXPECT_FALSE(s.host.WaitForJoin(0ms));
  }
}

TEST(Connection, HostileFramesFromTheHost) {
  Session s(std::nullopt);  // a host without GProxy++: the offer stays unanswered
  s.Start();
  ASSERT_TRUE(s.host.WaitForJoin());
  Bytes shortSlots = W3gs(w3gs::kSlotInfoJoin, Bytes{200, 0, 1});
  Bytes bigLag = W3gs(w3gs::kStartLag, Bytes{40, 1, 2});
  Bytes junkFamily{0x01, 0x02, 0x05, 0x00, 0x09};
  Bytes gpsWrong1{0xF8, 0x01, 11, 0, 1, 2, 3, 4, 5, 6, 7};
  Bytes big = W3gs(0x3D, Bytes(65531, 0x5A));
  for (const Bytes* f : {&shortSlots, &bigLag, &junkFamily, &gpsWrong1, &big}) s.host.Send(*f);
  ASSERT_TRUE(s.local->WaitFor([&](auto& r) { return !r.empty() && r.back() == big; }));
  auto got = s.local->Received();
  EXPECT_EQ(got, (std::vector<Bytes>{shortSlots, bigLag, big}));
  auto snap = s.conn->Snapshot();
  EXPECT_FALSE(snap.gproxy);
  EXPECT_TRUE(snap.laggers.empty());
  EXPECT_EQ(snap.totalRemotePackets, 3);
}

TEST(Connection, SilentHostCountsAsABrokenLink) {
  Session s;
  s.options.timings.remoteReadDeadline = 300ms;
  s.StartArmedGame();  // then the host says nothing more, on a link that stays open
  LogCapture log;
  const Bytes line = ChatFromHostPacket(2, true, "===== GProxy++ reconnected to the server! =====");
  ASSERT_TRUE(s.local->WaitFor(
      [&](const std::vector<Bytes>& r) { return std::find(r.begin(), r.end(), line) != r.end(); }));
  EXPECT_GE(s.host.Reconnects(), 1);
  EXPECT_TRUE(log.Contains("[conn] error reading remote: read: i/o timeout"));
  EXPECT_TRUE(
      log.Contains("[conn] disconnected from remote server, attempting gproxy++ "
                   "reconnection ("));
}

// What players care about most: cut the link again and again during a game; nothing is lost,
// duplicated or reordered in either direction. The game sends its frames in bursts, which the
// relay keeps where they were read: also where the read blocks are small, so that each is
// filled again many times while frames of the game are kept in others.
TEST(Connection, SurvivesRepeatedCutsWithoutLosingOrRepeatingFrames) {
  const ReadBlocks::Sizes small{.piece = 64, .minPiece = 40, .block = 200, .spares = 1};
  for (const ReadBlocks::Sizes& sizes : {ReadBlocks::Sizes{}, small}) {
    Session s(GproxyGrant{.emptyActions = 0});
    s.options.localReads = sizes;
    s.StartArmedGame();
    std::mt19937 rng(1234);
    std::vector<Bytes> fromHost{Action(0)}, fromLocal;
    Bytes burst;
    const int kFrames = 300;
    for (int i = 1; i <= kFrames; ++i) {
      fromHost.push_back(Action(static_cast<std::uint32_t>(i)));
      s.host.Send(fromHost.back());
      fromLocal.push_back(LocalFrame(static_cast<std::uint32_t>(i)));
      protocol::Append(burst, fromLocal.back());
      if (i % 5 == 0) s.local->Send(std::exchange(burst, {}));
      if (rng() % 60 == 0) {
        s.host.Cut();
        ASSERT_TRUE(s.host.WaitForLink());
      }
    }
    ASSERT_TRUE(s.host.WaitForReceived(kFrames, 10s));
    ASSERT_TRUE(
        s.local->WaitFor([&](auto& r) { return !r.empty() && r.back() == fromHost.back(); }, 10s));
    EXPECT_GE(s.host.Reconnects(), 3);
    auto numbers = [](const std::vector<Bytes>& frames) {
      std::vector<std::uint32_t> out;
      for (auto& f : frames) out.push_back(protocol::ReadUint32At(f, f.size() - 4).value_or(0));
      return out;
    };
    EXPECT_EQ(numbers(s.host.Received()), numbers(fromLocal)) << sizes.block;
    std::vector<Bytes> relayed;
    for (auto& f : s.local->Received()) {
      if (f[1] == w3gs::kIncomingAction && f != kEmpty) relayed.push_back(f);
    }
    EXPECT_EQ(numbers(relayed), numbers(fromHost)) << sizes.block;
  }
}

std::vector<std::uint32_t> Numbers(const std::vector<Bytes>& frames) {
  std::vector<std::uint32_t> out;
  for (auto& f : frames) out.push_back(protocol::ReadUint32At(f, f.size() - 4).value_or(0));
  return out;
}

// Both ways of counting the join, through cuts of every kind: every frame reaches the other side
// exactly once and in order.
TEST(Connection, ReconnectsWithHostsOfBothCountingConventions) {
  enum class Cut { kOnce, kInFlight, kTwice };
  for (bool countsJoin : {true, false}) {
    for (Cut cut : {Cut::kOnce, Cut::kInFlight, Cut::kTwice}) {
      SCOPED_TRACE(testing::Message() << "counts join " << countsJoin << ", cut " << int(cut));
      Session s(GproxyGrant{.emptyActions = 0, .countsJoin = countsJoin});
      LogCapture log;
      s.StartArmedGame();
      std::vector<Bytes> fromHost{Action(0)}, fromLocal;
      std::uint32_t n = 0;
      auto exchange = [&](int frames) {
        for (int i = 0; i < frames; ++i) {
          fromHost.push_back(Action(++n));
          s.host.Send(fromHost.back());
          fromLocal.push_back(LocalFrame(n));
          s.local->Send(fromLocal.back());
        }
      };
      auto settle = [&] {
        ASSERT_TRUE(s.host.WaitForReceived(fromLocal.size()));
        ASSERT_TRUE(s.local->WaitFor([&](auto& r) { return r.back() == fromHost.back(); }));
      };
      exchange(5);
      if (cut != Cut::kInFlight) settle();  // in flight: the cut catches frames on their way
      s.host.Cut();
      ASSERT_TRUE(s.host.WaitForLink());
      exchange(5);
      if (cut == Cut::kTwice) {
        settle();
        s.host.Cut();
        ASSERT_TRUE(s.host.WaitForLink());
        exchange(5);
      }
      settle();
      EXPECT_EQ(Numbers(s.host.Received()), Numbers(fromLocal));
      std::vector<Bytes> relayed;
      for (auto& f : s.local->Received()) {
        if (f[1] == w3gs::kIncomingAction) relayed.push_back(f);
      }
      EXPECT_EQ(Numbers(relayed), Numbers(fromHost));
      EXPECT_EQ(log.Count("[conn] host does not count the join; counts adjusted by one"),
                countsJoin ? 0 : 1);
    }
  }
}

TEST(Connection, ARefusedReconnectionIsFinal) {
  Session s(GproxyGrant{.refuseReason = gps::kRejectNotFound});
  LogCapture log;
  s.StartArmedGame();
  s.host.Cut();
  EXPECT_TRUE(s.local->WaitForClose());
  s.conn->Wait();
  EXPECT_EQ(s.host.Refusals(), 1);
  const Bytes line = ChatFromHostPacket(
      2, true, "The host refused the GProxy++ reconnection: the player was not found.");
  auto got = s.local->Received();
  EXPECT_NE(std::find(got.begin(), got.end(), line), got.end());
  EXPECT_TRUE(
      log.Contains("[conn] the host refused the reconnection (the player was not found, "
                   "reason 2)"));
  EXPECT_FALSE(log.Contains("expected GPS_RECONNECT"));
}

// A host that cannot be reached: the game is told it could not join, then the connection ends.
TEST(Connection, AHostThatCannotBeReachedRefusesTheJoin) {
  Session s;
  PointAt(s.lookup, 1);  // nothing listens there, and no test running beside this one can
  s.Start();
  EXPECT_TRUE(s.local->WaitForClose());
  EXPECT_EQ(s.local->Received(), std::vector<Bytes>{w3gs::RejectJoinPacket(w3gs::kRejectFull)});
}

// A host that does not count the join and reads whatever has arrived before it answers the
// offer: had the local game's frames followed the offer at once, its first acknowledgement would
// count them, the tell would be missed, and after a cut a frame would reach it twice.
TEST(Connection, AHostThatReadsAheadOfItsAnswerGetsEveryFrameOnceAfterACut) {
  Session s(GproxyGrant{.countsJoin = false, .readsAhead = true});
  s.Start();
  ASSERT_TRUE(s.host.WaitForJoin());
  s.host.Send(SlotInfo(2));
  for (std::uint32_t i = 0; i < 3; ++i) s.local->Send(LocalFrame(i));  // the offer is out
  ASSERT_TRUE(s.local->WaitFor([](auto& r) { return r.size() >= 2 && IsChat(r[1]); }));
  s.host.Send(W3gs(w3gs::kCountdownEnd, {}));
  s.host.Send(Action(0));
  s.local->Send(LocalFrame(3));
  ASSERT_TRUE(s.host.WaitForReceived(4));
  ASSERT_TRUE(testkit::Eventually([&] { return s.conn->Snapshot().totalRemotePackets == 3; }));
  s.host.Cut();
  ASSERT_TRUE(testkit::Eventually([&] { return s.conn->Snapshot().reconnections == 1; }));
  s.local->Send(LocalFrame(4));
  ASSERT_TRUE(s.host.WaitForReceived(5));
  std::vector<Bytes> sent;
  for (std::uint32_t i = 0; i < 5; ++i) sent.push_back(LocalFrame(i));
  EXPECT_EQ(s.host.Received(), sent);
}

}  // namespace
}  // namespace quorvane::session::test
