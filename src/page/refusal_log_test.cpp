#include "page/refusal_log.h"

#include <gtest/gtest.h>

#include "testkit/log_capture.h"

namespace quorvane::page {
namespace {

using namespace std::chrono_literals;

// A page that sends refused requests without end: the first is logged, then at most a line a
// second with the count, then ever more rarely while the flood lasts.
TEST(RefusalLog, AFloodIsCountedNotLoggedOneByOne) {
  LogCapture log;
  RefusalLog refusals;
  auto start = RefusalLog::Clock::time_point{} + 1h;
  for (int i = 0; i < 3000; ++i) refusals.Refused("GET /x: no valid launch key", start + i * 1ms);
  auto lines = log.Lines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_LE(lines.size(), 4u);
  EXPECT_EQ(lines[0], "[ui] refused GET /x: no valid launch key");
  EXPECT_EQ(
      lines[1],
      "[ui] refused 1000 requests since the last line; the latest: GET /x: no valid launch key");

  // A whole day of it, ten a second: far from filling a disk.
  for (int i = 0; i < 864000; ++i) {
    refusals.Refused(std::string(180, 'p'), start + 3s + i * 100ms);
  }
  size_t bytes = 0;
  for (const auto& line : log.Lines()) bytes += line.size();
  EXPECT_LT(bytes, 1'000'000u);
}

TEST(RefusalLog, AQuietSpellBringsBackTheFirstInterval) {
  LogCapture log;
  RefusalLog refusals;
  auto t = RefusalLog::Clock::time_point{} + 1h;
  for (int i = 0; i < 200; ++i) refusals.Refused("a", t + i * 100ms);  // 20 s of a flood
  int during = log.Count("[ui] refused");
  refusals.Refused("b", t + 10min);  // long after: logged at once, and a second later again
  refusals.Refused("c", t + 10min + 1s);
  EXPECT_EQ(log.Count("[ui] refused"), during + 2);
  EXPECT_TRUE(log.Contains("; the latest: b"));
  EXPECT_TRUE(log.Contains("[ui] refused c"));
}

}  // namespace
}  // namespace quorvane::page
