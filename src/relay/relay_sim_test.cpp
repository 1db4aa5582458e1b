// The relay's state machine through simulated games: every cut around the offer and the
// reconnection in a short game, and many random games beyond. A failing schedule is printed so
// that it can be replayed: QUORVANE_SIM_SEED=<seed> runs that one random schedule alone, and
// QUORVANE_SIM_SCHEDULES=<n> runs n of them (a long run).
#include "testkit/relay_sim.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

#include "relay/relay.h"

namespace quorvane::relay::sim {
namespace {

std::uint64_t FromEnvironment(const char* name, std::uint64_t otherwise) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::strtoull(value, nullptr, 10) : otherwise;
}

// The same schedule again, with its events written down: a run is the same either way.
std::string Report(Schedule s, const Outcome& failed) {
  s.trace = true;
  Outcome o = sim::Run(s);
  std::string text = Describe(s);
  if (o.violations != failed.violations) text += "\n  (the replay differs!)";
  for (const auto& v : o.violations) text += "\n  " + v;
  size_t from = o.trace.size() > 60 && !std::getenv("QUORVANE_SIM_TRACE") ? o.trace.size() - 60 : 0;
  text += "\nthe last events:";
  for (size_t i = from; i < o.trace.size(); ++i) text += "\n    " + o.trace[i];
  return text;
}

// Every byte of each stream in turn is where the link breaks (or goes silent), with what is in
// flight the other way kept or lost, in a short game, for both ways hosts count, both ways they
// answer the offer, and three ways of handing the bytes over.
TEST(RelaySim, EveryCutInAShortGameKeepsEveryFrameOnceAndInOrder) {
  int games = 0, reconnected = 0;
  for (int rules = 0; rules < 4; ++rules) {
    for (Chunking chunking : {Chunking::kBytes, Chunking::kFrames, Chunking::kAll}) {
      Schedule s;
      s.randomEvents = false;
      s.host.countsJoin = (rules & 1) != 0;
      s.host.answersAfterBatch = (rules & 2) != 0;
      s.chunking = chunking;
      s.localFrames = 6;
      s.hostTurns = 6;
      Outcome whole = sim::Run(s);
      ASSERT_TRUE(whole.violations.empty()) << Report(s, whole);
      ASSERT_TRUE(whole.completed) << Describe(s) << " ended: " << whole.ending;
      for (bool toHost : {true, false}) {
        size_t length = toHost ? whole.bytesToHost : whole.bytesToRelay;
        for (size_t at = 0; at <= length; ++at) {
          for (int how = 0; how < 3; ++how) {
            s.cut = PlannedCut{toHost, at, how == 2, how == 0};
            Outcome o = sim::Run(s);
            ++games;
            reconnected += o.reconnections > 0;
            ASSERT_TRUE(o.violations.empty()) << Report(s, o);
          }
        }
      }
    }
  }
  // The cuts after the game has started are mended, not only survived.
  EXPECT_GT(reconnected, games / 4) << games << " games";
}

// The route drops every packet for a while in the middle of play, with no reset and no end of
// stream, and comes back. A drop the kernel's limit covers is noticed by that limit; one it does
// not is sat out and leaves nothing behind; either way the game goes on within one attempt's
// spacing of the route's return, with every frame once and in order.
TEST(RelaySim, APartitionIsNoticedByTheKernelAndTheGameResumesAsTheRouteReturns) {
  const RelayLimits limits;
  struct Case {
    Duration length;
    bool noticed;
    bool route = true;  // the route goes down; else the host only waits (a lag screen)
    int afterTurns = 10;
  };
  for (Case c :
       {Case{2s, false}, Case{3500ms, true}, Case{5s, true}, Case{6500ms, true}, Case{26s, true},
        Case{33s, true}, Case{20s, false, false}, Case{40s, false, false, 0}}) {
    bool route = c.route;
    for (bool countsJoin : {true, false}) {
      Schedule s;
      s.randomEvents = false;
      s.chunking = Chunking::kAll;
      s.host.countsJoin = countsJoin;
      s.localFrames = 60;
      s.hostTurns = 40;
      s.maxBufferedBytes = 1 << 20;
      s.partition = Partition{c.afterTurns, c.length, c.route};
      Outcome o = sim::Run(s);
      SCOPED_TRACE(fmt::format("{} of {} ms, countsJoin={}", route ? "a partition" : "a quiet host",
                               c.length.count(), countsJoin));
      ASSERT_TRUE(o.violations.empty()) << Report(s, o);
      EXPECT_TRUE(o.completed) << o.ending;
      ASSERT_EQ(o.noticedAfter.has_value(), c.noticed);
      if (c.noticed) {
        EXPECT_GE(*o.noticedAfter, limits.deadLinkLimit);
        EXPECT_LE(*o.noticedAfter, limits.deadLinkLimit + 50ms);
        EXPECT_EQ(o.reconnections, 1);
      } else {
        EXPECT_EQ(o.reconnections, 0);
      }
      if (!route) continue;
      ASSERT_TRUE(o.resumedAfter.has_value());
      std::printf("partition %6lld ms: noticed after %s, resumed %lld ms after the route\n",
                  static_cast<long long>(c.length.count()),
                  o.noticedAfter ? fmt::format("{} ms", o.noticedAfter->count()).c_str() : "-",
                  static_cast<long long>(o.resumedAfter->count()));
      EXPECT_LE(*o.resumedAfter, limits.attemptSpacing + 120ms);
    }
  }
}

TEST(RelaySim, RandomSchedulesKeepEveryProperty) {
  const std::uint64_t first = FromEnvironment("QUORVANE_SIM_SEED", 1);
  const std::uint64_t count =
      FromEnvironment("QUORVANE_SIM_SCHEDULES", std::getenv("QUORVANE_SIM_SEED") ? 1 : 20000);
  std::uint64_t completed = 0, withReconnection = 0, cuts = 0, leftDown = 0, leaveTold = 0;
  auto start = std::chrono::steady_clock::now();
  for (std::uint64_t seed = first; seed < first + count; ++seed) {
    Schedule s = RandomSchedule(seed);
    Outcome o = sim::Run(s);
    ASSERT_TRUE(o.violations.empty()) << Report(s, o);
    completed += o.completed;
    withReconnection += o.completed && o.reconnections > 0;
    cuts += static_cast<std::uint64_t>(o.cuts);
    leftDown += o.leftDuringOutage;
    leaveTold += o.leaveReachedHost;
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf(
      "%llu schedules in %.1f s: %llu completed, %llu of them mended a cut; %llu cuts; %llu "
      "left during an outage, %llu of them told the host after it\n",
      static_cast<unsigned long long>(count), seconds, static_cast<unsigned long long>(completed),
      static_cast<unsigned long long>(withReconnection), static_cast<unsigned long long>(cuts),
      static_cast<unsigned long long>(leftDown), static_cast<unsigned long long>(leaveTold));
  if (count >= 1000) {
    // The schedules reach what they are for: whole games, and whole games through cuts.
    EXPECT_GT(completed, count / 10);
    EXPECT_GT(withReconnection, count / 20);
    EXPECT_GT(leaveTold, 0u);  // a leave during an outage is among them
  }
}

}  // namespace
}  // namespace quorvane::relay::sim
