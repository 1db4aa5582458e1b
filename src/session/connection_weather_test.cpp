// A relayed game over real loopback sockets in the weather of real networks: a route to the host
// that drops every packet for a while (no reset, no end of stream) while the host keeps its own
// rhythm. The kernel's dead-link limit notices the drop, overlapping attempts find the route the
// moment it is back, and every frame arrives once and in order.
#include <gtest/gtest.h>

#include "testkit/log_capture.h"
#include "testkit/session_fixture.h"
#include "testkit/silent_route.h"
#include "testkit/waits.h"

namespace quorvane::session::test {
namespace {

using Clock = std::chrono::steady_clock;

bool HasFrame(const std::vector<Bytes>& frames, const Bytes& frame) {
  return std::find(frames.begin(), frames.end(), frame) != frames.end();
}

TEST(SilentDrop, AQuietHostLivesAndADropIsNoticedByTheKernelAndMendedTheMomentTheRouteIsBack) {
  std::string why;
  if (!testkit::SilentRoute::Available(&why)) GTEST_SKIP() << why;
  Session s;
  s.options.timings.deadLinkLimit = 1s;
  s.options.timings.remoteReadDeadline = 30s;  // the last resort is not what may notice it
  s.options.timings.attemptSpacing = 100ms;
  s.options.timings.reconnectConnectLimit = 600ms;
  s.StartArmedGame();
  LogCapture log;
  // A host that only waits (a lag screen) says nothing for longer than the limit: its kernel
  // answers the probes, so the link lives. The kernel's timers run in real time, so this takes
  // a few of them.
  EXPECT_FALSE(testkit::Eventually([&] { return s.conn->Snapshot().state != "playing"; }, 2500ms));
  EXPECT_EQ(s.conn->Snapshot().reconnections, 0);
  Clock::duration noticed{};
  {
    testkit::SilentRoute route({s.host.Port(), s.host.ReconnectPort()});
    ASSERT_TRUE(route.Dropping());
    auto cut = Clock::now();
    s.host.Send(Action(1));  // lost on the way; the host keeps it for the resend
    // Nothing of ours is in flight: only the keepalive probes can find the path gone.
    ASSERT_TRUE(testkit::Eventually([&] { return s.conn->Snapshot().state == "reconnecting"; }));
    noticed = Clock::now() - cut;
    EXPECT_GE(noticed, 900ms);
    EXPECT_LT(noticed, 2500ms);
    s.local->Send(LocalFrame(1));  // kept for the resend
    // The line is written after the state is told, outside the relay's lock.
    EXPECT_TRUE(testkit::Eventually([&] { return log.Contains("[conn] error reading remote: "); }));
    // Attempts go out and find nothing; the page says how long the host has been silent.
    ASSERT_TRUE(testkit::Eventually([&] { return log.Count("[conn] reconnect error: ") >= 2; }));
    EXPECT_NE(s.conn->Snapshot().reason.find("The host has not been heard from for "),
              std::string::npos);
  }
  auto healed = Clock::now();
  ASSERT_TRUE(s.local->WaitFor([](auto& r) { return HasFrame(r, Action(1)); }));
  auto resumed = Clock::now() - healed;
  // One attempt's spacing and two round trips, with room for a loaded machine.
  EXPECT_LT(resumed, 800ms);
  ASSERT_TRUE(s.host.WaitForReceived(1));
  EXPECT_EQ(s.host.Received(), std::vector<Bytes>{LocalFrame(1)});
  auto look = s.conn->Snapshot();
  EXPECT_EQ(look.reconnections, 1);
  EXPECT_EQ(look.state, "playing");
  ASSERT_EQ(look.outages.size(), 1u);
  EXPECT_TRUE(look.outages[0].toAgo.has_value());
  auto ms = [](Clock::duration d) {
    return static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
  };
  std::printf("silent drop noticed after %lld ms; the game back %lld ms after the route\n",
              ms(noticed), ms(resumed));
}

}  // namespace
}  // namespace quorvane::session::test
