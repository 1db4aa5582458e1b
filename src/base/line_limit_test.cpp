#include "base/line_limit.h"

#include <gtest/gtest.h>

#include <vector>

namespace quorvane {
namespace {

using namespace std::chrono_literals;

// When lines are due for events at the given milliseconds, and how many events each stands for.
std::vector<std::pair<int, std::uint64_t>> Lines(LineLimit limit, const std::vector<int>& at) {
  std::vector<std::pair<int, std::uint64_t>> lines;
  auto t0 = LineLimit::Clock::time_point{} + 1h;
  for (int ms : at) {
    if (auto events = limit.Count(t0 + std::chrono::milliseconds(ms)))
      lines.emplace_back(ms, *events);
  }
  return lines;
}

TEST(LineLimit, AtMostOneLinePerIntervalEachCountingWhatWasLeftOut) {
  using Expected = std::vector<std::pair<int, std::uint64_t>>;
  // A fixed interval: a steady flood gives a line a second.
  EXPECT_EQ(Lines(LineLimit(1s), {0, 10, 999, 1000, 1500, 2000}),
            (Expected{{0, 1}, {1000, 3}, {2000, 2}}));
  // With a longest interval, a flood spaces the lines 1, 2, 4 s apart...
  std::vector<int> flood;
  for (int ms = 0; ms <= 8000; ms += 100) flood.push_back(ms);
  EXPECT_EQ(Lines(LineLimit(1s, 4s), flood),
            (Expected{{0, 1}, {1000, 10}, {3000, 20}, {7000, 40}}));
  // ...and a quiet spell of twice the interval brings the first one back.
  EXPECT_EQ(Lines(LineLimit(1s, 4s), {0, 1000, 1100, 10000, 11000}),
            (Expected{{0, 1}, {1000, 1}, {10000, 2}, {11000, 1}}));
}

}  // namespace
}  // namespace quorvane
