// The relay's state machine through simulated games: every cut around the offer and the
// reconnection in a short game, and many random games beyond. A failing schedule is printed so
// that it can be replayed: QUORVANE_SIM_SEED=<seed> runs that one random schedule alone, and
// QUORVANE_SIM_SCHEDULES=<n> runs n of them (a long run).
#include "session/relay_sim.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

namespace quorvane::session::sim {
namespace {

std::uint64_t FromEnvironment(const char* name, std::uint64_t otherwise) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::strtoull(value, nullptr, 10) : otherwise;
}

std::string Report(const Schedule& s, const Outcome& o) {
  std::string text = Describe(s);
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
}  // namespace quorvane::session::sim
