#include "ping/ping_plan.h"

#include <gtest/gtest.h>

namespace quorvane::ping {
namespace {

const Time kStart = Time(std::chrono::hours(100));

Server At(std::uint8_t last, int port = 6113) {
  Ipv4 ip{{198, 51, 100, last}};
  return Server{ip, ip, port};
}

std::vector<std::uint8_t> Lasts(const std::vector<Server>& servers) {
  std::vector<std::uint8_t> out;
  for (const auto& s : servers) out.push_back(s.ip.octets[3]);
  return out;
}

// Nothing is probed while no page asks; four at a time while one does; the next goes when one
// ends; a server's two games are one probe.
TEST(PingPlan, ProbesOnlyWhileAPageAsksAndFourAtOnce) {
  PingPlan plan({});
  plan.Listed({At(1), At(2), At(2, 6200), At(3), At(4), At(5), At(6)}, kStart);
  EXPECT_TRUE(plan.Due(kStart).empty());
  EXPECT_FALSE(plan.NextDeadline(kStart));
  plan.Asked(kStart);
  EXPECT_EQ(plan.NextDeadline(kStart), kStart);
  EXPECT_EQ(Lasts(plan.Due(kStart)), (std::vector<std::uint8_t>{1, 2, 3, 4}));
  EXPECT_FALSE(plan.NextDeadline(kStart));  // four under way: only an answer frees a place
  EXPECT_TRUE(plan.Due(kStart + 1s).empty());
  plan.Measured(At(2).ip, 40ms, kStart + 1s);
  EXPECT_EQ(plan.NextDeadline(kStart + 1s), kStart);
  EXPECT_EQ(Lasts(plan.Due(kStart + 1s)), (std::vector<std::uint8_t>{5}));
  plan.Measured(At(1).ip, std::nullopt, kStart + 2s);  // no answer within the limit
  EXPECT_EQ(Lasts(plan.Due(kStart + 2s)), (std::vector<std::uint8_t>{6}));
  auto known = plan.Known();
  ASSERT_EQ(known.size(), 2u);
  EXPECT_EQ(known[0].ip, At(1).ip);
  EXPECT_FALSE(known[0].time);
  EXPECT_EQ(known[1].time, 40ms);
  EXPECT_EQ(known[1].measured, kStart + 1s);
}

// Each address at most once per spacing, whether it answered or not, however often pages ask,
// and even when it leaves the lists and comes back; past a page's interest nothing is due.
TEST(PingPlan, AnAddressIsProbedAtMostOncePerSpacing) {
  struct Case {
    const char* what;
    Duration later;
    bool pageAsksThen;
    bool relisted;
    bool due;
  };
  const std::vector<Case> cases = {
      {"a minute later", 1min, true, false, false},
      {"just before five minutes", 5min - 1ms, true, false, false},
      {"five minutes later", 5min, true, false, true},
      {"five minutes later, no page", 5min, false, false, false},
      {"gone and back within five minutes", 3min, true, true, false},
      {"gone and back after five minutes", 6min, true, true, true},
  };
  for (const auto& c : cases) {
    for (bool answered : {true, false}) {
      PingPlan plan({});
      plan.Listed({At(1)}, kStart);
      plan.Asked(kStart);
      ASSERT_EQ(plan.Due(kStart).size(), 1u) << c.what;
      plan.Measured(At(1).ip, answered ? std::optional(Duration(30ms)) : std::nullopt, kStart + 1s);
      Time then = kStart + c.later;
      if (c.relisted) {
        plan.Listed({}, kStart + 2s);
        EXPECT_TRUE(plan.Known().empty()) << c.what;  // only listed servers are told
        plan.Listed({At(1)}, then);
      }
      // Pages keep asking all along (or stopped long before).
      if (c.pageAsksThen) plan.Asked(then);
      EXPECT_EQ(plan.Due(then).size(), c.due ? 1u : 0u) << c.what << (answered ? "" : " (silent)");
      if (!c.due) {
        auto next = plan.NextDeadline(then);
        if (c.pageAsksThen && next) {
          EXPECT_GT(*next, then) << c.what;
        }
        if (!c.pageAsksThen) {
          EXPECT_FALSE(next) << c.what;
        }
      }
    }
  }
}

}  // namespace
}  // namespace quorvane::ping
