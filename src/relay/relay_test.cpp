// The relay's decisions in the weather, event by event with a clock of the test's own: the
// kernel's dead-link limit for each phase, overlapping reconnection attempts, a GPS_RECONNECT
// tried again, a late answer to the offer, a leave that ends the game once the host has it, and
// what the page is told meanwhile.
#include "relay/relay.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "protocol/frame.h"
#include "protocol/frame_assembler.h"
#include "protocol/frame_builder.h"
#include "protocol/gproxy_messages.h"
#include "protocol/w3gs_messages.h"

namespace quorvane::relay {
namespace {

namespace gps = protocol::gps;
namespace w3gs = protocol::w3gs;
using Time = Relay::Time;

Bytes W3gs(std::uint8_t id, Bytes payload = {}) {
  return protocol::FrameBuilder(protocol::kW3gs, id).Append(payload).Finish().value();
}
const Bytes kSlotInfo = W3gs(w3gs::kSlotInfoJoin, Bytes{2, 0, 9, 9, 3});
const Bytes kAction = W3gs(w3gs::kIncomingAction, Bytes{0, 0, 1, 0, 0, 0});
const Bytes kEmpty(protocol::kEmptyAction.begin(), protocol::kEmptyAction.end());

std::vector<Bytes> Frames(const Bytes& bytes) {
  protocol::FrameAssembler in;
  return protocol::CutCopies(in, bytes);
}

int Count(const std::vector<Bytes>& frames, const Bytes& frame) {
  return static_cast<int>(std::count(frames.begin(), frames.end(), frame));
}

// One game against a host granting 2 empty actions, with time in the test's hands.
struct Game {
  explicit Game(RelayLimits l = {}) : limits(l), relay(limits) {}
  RelayLimits limits;
  Relay relay;
  Time now = Time{} + std::chrono::hours(1);
  std::uint8_t granted = 2;  // empty actions, in the answer to the offer

  RelayActions Host(const Bytes& frame) {
    relay.OnHostBytes(frame, now);
    return relay.TakeActions();
  }
  RelayActions Answer() { return Host(gps::Encode(gps::InitAnswer{6200, 3, 77, granted})); }
  RelayActions Tick() {
    relay.OnTick(now);
    return relay.TakeActions();
  }
  void Lobby() {
    relay.OnJoined(W3gs(w3gs::kReqJoin, Bytes(8, 1)), true, false, now);
    relay.TakeActions();
    Host(kSlotInfo);
  }
  void Play() {
    Lobby();
    Answer();
    Host(gps::Encode(gps::Ack{1}));
    Host(W3gs(w3gs::kCountdownEnd));
    Host(kAction);
  }
  // The link is lost in play; the first attempt starts at once.
  std::vector<int> Drop() {
    relay.OnHostLost(Error{ErrorCode::kTimeout, "connection timed out"}, now);
    relay.TakeActions();
    return Tick().connect;
  }
  void Reconnect(int attempt, std::uint32_t hostCount) {
    ASSERT_TRUE(relay.OnHostLinkUp(attempt, now));
    relay.TakeActions();
    Host(gps::Encode(gps::ReconnectAnswer{hostCount}));
  }
};

TEST(Relay, TheKernelsDeadLinkLimitFollowsThePhase) {
  Game g;
  g.Lobby();
  EXPECT_FALSE(g.relay.TakeActions().deadLinkLimit);  // unprotected: nothing changes
  // Protected in the lobby, where a lost link ends the game: the longer limit.
  EXPECT_EQ(g.Answer().deadLinkLimit, g.limits.deadLinkLimitBeforePlay);
  EXPECT_FALSE(g.Host(W3gs(w3gs::kCountdownEnd)).deadLinkLimit);
  // The first action arms protection: a drop is mended from now on, so noticed sooner.
  EXPECT_EQ(g.Host(kAction).deadLinkLimit, g.limits.deadLinkLimit);
  EXPECT_FALSE(g.Host(kAction).deadLinkLimit);
  // A new link after a drop gets it too.
  auto first = g.Drop();
  ASSERT_EQ(first.size(), 1u);
  EXPECT_TRUE(g.relay.OnHostLinkUp(first[0], g.now));
  EXPECT_EQ(g.relay.TakeActions().deadLinkLimit, g.limits.deadLinkLimit);
}

TEST(Relay, AttemptsOverlapWhileTheHostIsUnreachableAndTheFirstUpIsTaken) {
  Game g;
  g.Play();
  std::vector<int> started = g.Drop();
  ASSERT_EQ(started.size(), 1u);
  // One more every spacing, as long as fewer than the cap are under way.
  for (size_t i = 1; i < kMaxAttemptsInFlight; ++i) {
    ASSERT_EQ(g.relay.NextDeadline(), g.now + g.limits.attemptSpacing);
    g.now += g.limits.attemptSpacing;
    auto more = g.Tick().connect;
    ASSERT_EQ(more.size(), 1u);
    started.push_back(more[0]);
  }
  // At the cap the next waits for one to end; then it is due at once.
  g.now += g.limits.attemptSpacing;
  EXPECT_TRUE(g.Tick().connect.empty());
  g.relay.OnConnectFailed(started[0], Error{ErrorCode::kTimeout, "i/o timeout"}, g.now);
  EXPECT_EQ(g.relay.TakeActions().log.back(), "[conn] reconnect error: i/o timeout");
  ASSERT_EQ(g.relay.NextDeadline(), g.now);
  EXPECT_EQ(g.Tick().connect.size(), 1u);
  // The first to connect carries the GPS_RECONNECT; the others are not used.
  ASSERT_TRUE(g.relay.OnHostLinkUp(started[2], g.now));
  auto sent = Frames(g.relay.TakeActions().toHost);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_TRUE(gps::Decode<gps::Reconnect>(sent[0]));
  EXPECT_FALSE(g.relay.OnHostLinkUp(started[3], g.now));
  EXPECT_TRUE(g.relay.TakeActions().toHost.empty());
  g.Host(gps::Encode(gps::ReconnectAnswer{2}));
  EXPECT_FALSE(g.relay.OnHostLinkUp(started[4], g.now));  // back up: late ones are closed
  EXPECT_EQ(g.relay.Counters(g.now).reconnections, 1);
}

TEST(Relay, AReconnectionUnansweredIsTriedAgainWithoutWaitingForTheReadDeadline) {
  Game g;
  g.Play();
  auto first = g.Drop();
  ASSERT_TRUE(g.relay.OnHostLinkUp(first[0], g.now));
  g.relay.TakeActions();
  EXPECT_EQ(g.relay.NextDeadline(), g.now + g.limits.reconnectAnswerLimit);
  g.now += g.limits.reconnectAnswerLimit;
  auto a = g.Tick();
  EXPECT_TRUE(a.dropHostLink);
  EXPECT_EQ(a.connect.size(), 1u);  // the next one at once
  EXPECT_EQ(a.log.front(), "[conn] no answer to GPS_RECONNECT within 2000 ms; trying again");
}

TEST(Relay, WhileReconnectingThePageHearsHowLongTheHostHasBeenSilent) {
  Game g;
  g.Play();
  auto heard = g.now;
  g.now += 3s;
  g.Drop();
  g.now += 1500ms;
  auto c = g.relay.Counters(g.now);
  EXPECT_EQ(c.state, "reconnecting");
  EXPECT_EQ(g.relay.Reason(g.now), "The host has not been heard from for 4 s — reconnecting.");
  EXPECT_EQ(c.silentFor, std::chrono::duration_cast<Duration>(g.now - heard));
  auto outages = g.relay.History().Outages(g.now);
  ASSERT_EQ(outages.size(), 1u);
  EXPECT_FALSE(outages[0].to);
}

// A host that refuses every attempt at once has most likely closed the game: the page says that,
// and how long protection still waits, instead of that the host is silent. A timed-out attempt
// breaks the run.
TEST(Relay, AHostThatRefusesEveryAttemptIsNamedSo) {
  Game g;
  g.Play();
  auto attempts = g.Drop();
  const Error refused{ErrorCode::kRefused, "dial tcp 127.0.0.1:6113: Connection refused"};
  auto refuse = [&](int n) {
    for (int i = 0; i < n; ++i) {
      ASSERT_FALSE(attempts.empty());
      g.relay.OnConnectFailed(attempts.front(), refused, g.now);
      g.now += g.limits.attemptSpacing;
      attempts = g.Tick().connect;
    }
  };
  refuse(kRefusalsNamed - 1);
  EXPECT_TRUE(g.relay.Reason(g.now).starts_with("The host has not been heard from for "));
  refuse(1);
  auto left =
      std::chrono::duration_cast<std::chrono::seconds>(*g.relay.Counters(g.now).reconnectTimeLeft)
          .count();
  EXPECT_EQ(g.relay.Reason(g.now),
            fmt::format("The host refuses the connection \u2014 the game may have ended there; "
                        "{} s left",
                        left));
  g.relay.OnConnectFailed(attempts.front(), Error{ErrorCode::kTimeout, "i/o timeout"}, g.now);
  EXPECT_TRUE(g.relay.Reason(g.now).starts_with("The host has not been heard from for "));
}

// The host put the player among the protected ones with its answer, and every other player now
// gets the empty actions: so must the local game, however late the answer came.
TEST(Relay, ALateAnswerToTheOfferIsTaken) {
  Game g;
  g.Lobby();
  g.now += g.limits.offerAnswerLimit;
  g.Tick();
  g.relay.OnLocalBytes(W3gs(w3gs::kChatToHost, Bytes{1, 2}), g.now);
  g.relay.TakeActions();
  g.now += 700ms;
  auto a = g.Answer();
  EXPECT_EQ(a.log.front(), "[conn] the host answered the gproxy++ offer late; taking it");
  EXPECT_TRUE(g.relay.Counters(g.now).gproxy);
  g.Host(gps::Encode(gps::Ack{0}));  // it does not count the join: told as ever
  g.Host(W3gs(w3gs::kCountdownEnd));
  auto local = Frames(g.Host(kAction).toLocal);
  EXPECT_EQ(Count(local, kEmpty), 2);
  EXPECT_EQ(local.back(), kAction);
  // And a drop is mended as for any protected game: every frame since the join was kept.
  auto first = g.Drop();
  ASSERT_TRUE(g.relay.OnHostLinkUp(first[0], g.now));
  g.relay.TakeActions();
  auto resent = Frames(g.Host(gps::Encode(gps::ReconnectAnswer{0})).toHost);
  ASSERT_EQ(resent.size(), 1u);
  EXPECT_EQ(resent[0], W3gs(w3gs::kChatToHost, Bytes{1, 2}));
}

// The player left during an outage; the leave goes out once the route is back, and the host
// ends the link (or no longer knows the player) instead of acknowledging: that is the end.
TEST(Relay, OnceTheHostHasTheLeaveNothingMoreIsTried) {
  for (bool refusedAfter : {false, true}) {
    Game g;
    g.Play();
    auto first = g.Drop();
    g.relay.OnLocalBytes(w3gs::LeaveGamePacket(7), g.now);
    g.relay.OnLocalLost(Error{ErrorCode::kEndOfStream, "EOF"}, g.now);
    g.relay.TakeActions();
    ASSERT_EQ(g.relay.Counters(g.now).state, "leaving");
    g.Reconnect(first[0], 1);  // the leave not acknowledged yet
    if (refusedAfter) {
      // The link broke before the host's word; the next one is refused: the player is gone.
      g.relay.OnHostLost(Error{ErrorCode::kOther, "connection reset by peer"}, g.now);
      auto next = g.Tick().connect;
      ASSERT_EQ(next.size(), 1u);
      ASSERT_TRUE(g.relay.OnHostLinkUp(next[0], g.now));
      g.relay.TakeActions();
      g.Host(gps::Encode(gps::Reject{gps::kRejectNotFound}));
    } else {
      g.relay.OnHostLost(Error{ErrorCode::kEndOfStream, "EOF"}, g.now);
    }
    auto c = g.relay.Counters(g.now);
    EXPECT_TRUE(c.closed);
    EXPECT_EQ(g.relay.Reason(g.now), "You left the game.");
    EXPECT_FALSE(g.relay.NextDeadline());
    EXPECT_TRUE(g.Tick().connect.empty());
  }
}

// What the relay does with the local game's frames must not depend on how the reads cut them,
// nor on whether they are lent to it: a whole stream in one piece (where runs of frames go as
// one), lent whole or in two pieces cut within a frame, gives what it gives a frame at a time, also
// where a leave comes among them, where the resend buffer fills mid-piece, and while the frames
// wait for the offer's answer.
TEST(Relay, APieceIsRelayedAsItsFramesOneAtATimeWouldBe) {
  struct Case {
    const char* name;
    size_t maxBufferedBytes;
    bool answered;  // protection armed before the frames (else they wait for the answer)
    bool leave;     // a leave among the frames
  };
  const Case cases[] = {
      {"protected", 64u << 20, true, false},
      {"a leave among them", 64u << 20, true, true},
      {"the resend buffer fills", 150, true, false},
      {"waiting for the answer", 64u << 20, false, false},
      {"waiting, and the wait fills", 150, false, false},
  };
  struct Seen {
    Bytes toHost;
    std::vector<std::string> log;
    std::int64_t sent = 0;
    size_t buffered = 0, bufferedBytes = 0;
    bool closed = false;
    bool operator==(const Seen&) const = default;
  };
  for (const Case& c : cases) {
    Bytes stream;
    for (std::uint8_t i = 0; i < 12; ++i) {
      bool leaveHere = c.leave && i == 5;
      protocol::Append(stream,
                       leaveHere ? w3gs::LeaveGamePacket() : W3gs(0x26, Bytes(size_t{3} * i, i)));
    }
    enum class Cut { kWhole, kWholeLent, kTwoLent, kFrames };
    size_t lentBytes = 0;
    auto run = [&](Cut cut) {
      RelayLimits limits;
      limits.maxBufferedBytes = c.maxBufferedBytes;
      Game g(limits);
      g.Lobby();
      if (c.answered) g.Answer();
      protocol::FrameAssembler frames;
      Seen seen;
      auto take = [&] {
        auto a = g.relay.TakeActions();
        protocol::Append(seen.toHost, a.toHost);
        protocol::Append(seen.toHost, a.toHostLent);  // the lent frames follow
        lentBytes += a.toHostLent.size();
        seen.log.insert(seen.log.end(), a.log.begin(), a.log.end());
      };
      take();
      std::shared_ptr<Bytes> first, second;  // lent, and held by the relay as long as it needs
      if (cut == Cut::kFrames) {
        for (const Bytes& f : protocol::CutCopies(frames, stream)) g.relay.OnLocalBytes(f, g.now);
      } else if (cut == Cut::kTwoLent) {
        first = std::make_shared<Bytes>(stream.begin(), stream.begin() + 52);  // in the 6th frame
        g.relay.OnLocalBytes(*first, g.now, first);
        take();
        second = std::make_shared<Bytes>(stream.begin() + 52, stream.end());
        g.relay.OnLocalBytes(*second, g.now, second);
      } else if (cut == Cut::kWholeLent) {
        first = std::make_shared<Bytes>(stream);
        g.relay.OnLocalBytes(*first, g.now, first);
      } else {
        g.relay.OnLocalBytes(stream, g.now);
      }
      take();
      first.reset(), second.reset();  // only the relay may hold them now
      if (!c.answered) {
        g.Answer();
        take();
      }
      auto counters = g.relay.Counters(g.now);
      seen.sent = counters.totalLocalPackets;
      seen.buffered = counters.buffered;
      seen.bufferedBytes = counters.bufferedBytes;
      seen.closed = counters.closed;
      return seen;
    };
    Seen oneByOne = run(Cut::kFrames), whole = run(Cut::kWhole);
    EXPECT_EQ(lentBytes, 0u) << c.name;  // nothing is lent unless the reader allows it
    EXPECT_EQ(whole, oneByOne) << c.name;
    EXPECT_EQ(run(Cut::kWholeLent), oneByOne) << c.name;
    EXPECT_EQ(run(Cut::kTwoLent), oneByOne) << c.name;
    // Frames passed on as they are go lent; the others (held for the answer) go copied.
    EXPECT_EQ(lentBytes > 0, c.answered) << c.name;
    EXPECT_EQ(whole.closed, c.maxBufferedBytes < 1000) << c.name;  // the cases that fill end
  }
}

// The host's game steps, in one piece, come out as they do one at a time: each acknowledged,
// each after the empty actions it is owed (fewer for the first after one was fed in a silence),
// and the host's other frames among them in their place; protected or not. Lent pieces give the
// same bytes, the unchanged runs among them as a view of the piece.
TEST(Relay, TheHostsStepsInOnePieceAreRelayedAsOneAtATimeWouldBe) {
  struct Seen {
    Bytes toHost, toLocal;
    std::int64_t received = 0;
    int emptyUsed = 0;
    bool operator==(const Seen&) const = default;
  };
  const Bytes chat = W3gs(w3gs::kChatFromHost, Bytes{1, 2, 3});
  const Bytes ack = gps::Encode(gps::Ack{1});  // not for the local game
  Bytes stream;
  for (const Bytes* f : {&kAction, &kAction, &kAction, &chat, &kAction, &ack, &kAction, &kAction}) {
    protocol::Append(stream, *f);
  }
  enum class Cut { kFrames, kWhole, kWholeLent, kTwoLent };
  struct Case {
    bool armed;
    std::uint8_t granted;
  };
  for (Case c : {Case{true, 2}, Case{true, 0}, Case{false, 0}}) {
    size_t lentBytes = 0;
    auto run = [&](Cut cut) {
      Game g;
      g.granted = c.granted;
      g.Lobby();
      if (c.armed) {
        g.Play();
        g.now += g.limits.emptyActionPeriod;  // a silence: an empty action is fed, if granted
        g.Tick();
      } else {
        g.now += g.limits.offerAnswerLimit;  // no answer: unprotected
        g.Tick();
        g.Host(kAction);
      }
      g.relay.TakeActions();
      Seen seen;
      auto piece = [&](std::span<const std::uint8_t> bytes, bool lend) {
        Bytes copy(bytes.begin(), bytes.end());  // the reader's buffer, overwritten after
        g.relay.OnHostBytes(copy, g.now, lend);
        auto a = g.relay.TakeActions();
        protocol::Append(seen.toHost, a.toHost);
        protocol::Append(seen.toLocal, a.toLocal);
        protocol::Append(seen.toLocal, a.toLocalLent);  // the lent frames follow
        lentBytes += a.toLocalLent.size();
        std::fill(copy.begin(), copy.end(), 0xEE);
      };
      if (cut == Cut::kFrames) {
        protocol::FrameAssembler frames;
        for (const Bytes& f : protocol::CutCopies(frames, stream)) piece(f, false);
      } else if (cut == Cut::kTwoLent) {
        piece(std::span(stream).first(30), true);  // within the second step
        piece(std::span(stream).subspan(30), true);
      } else {
        piece(stream, cut == Cut::kWholeLent);
      }
      auto counters = g.relay.Counters(g.now);
      seen.received = counters.totalRemotePackets;
      seen.emptyUsed = counters.emptyActionsUsed;
      return seen;
    };
    auto name = fmt::format("armed {} granted {}", c.armed, c.granted);
    Seen oneByOne = run(Cut::kFrames);
    EXPECT_EQ(run(Cut::kWhole), oneByOne) << name;
    EXPECT_EQ(lentBytes, 0u) << name;  // nothing is lent unless the reader allows it
    EXPECT_EQ(run(Cut::kWholeLent), oneByOne) << name;
    EXPECT_EQ(run(Cut::kTwoLent), oneByOne) << name;
    // Steps go lent when nothing is put among them.
    EXPECT_EQ(lentBytes > 0, c.granted == 0) << name;
    // Protected: 6 steps, owed 1 then 2 each with 2 granted; unprotected: the frames alone.
    EXPECT_EQ(Count(Frames(oneByOne.toLocal), kEmpty), c.granted == 2 ? 1 + 5 * 2 : 0) << name;
    EXPECT_EQ(Count(Frames(oneByOne.toLocal), ack), 0) << name;
    EXPECT_EQ(Frames(oneByOne.toHost).size(), c.armed ? 7u : 0u) << name;
  }
}

}  // namespace
}  // namespace quorvane::relay
