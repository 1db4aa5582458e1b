// The time, as everything that decides by it reads it: the steady time for periods, limits and
// deadlines, the wall time for what a person reads. One clock is handed down from the program;
// tests hand down one they move themselves (testkit::FakeClock).
#pragma once

#include <chrono>

namespace quorvane {

class Clock {
 public:
  using SteadyTime = std::chrono::steady_clock::time_point;
  using WallTime = std::chrono::system_clock::time_point;

  virtual ~Clock() = default;
  virtual SteadyTime Now() const = 0;
  virtual WallTime WallNow() const = 0;
};

// The machine's clocks.
const Clock& SystemClock();

}  // namespace quorvane
