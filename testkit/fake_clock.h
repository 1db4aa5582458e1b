// A clock that moves only when the test moves it; safe to read from any thread. Counts its
// reads, so that a test can tell that a task has come to decide something.
#pragma once

#include <atomic>
#include <chrono>

#include "base/clock.h"

namespace quorvane::testkit {

class FakeClock final : public Clock {
 public:
  explicit FakeClock(SteadyTime start = SteadyTime(std::chrono::hours(1000)),
                     WallTime wallStart = WallTime(std::chrono::hours(24 * 365 * 57)))
      : steady_(start.time_since_epoch().count()),
        wallOffset_(wallStart.time_since_epoch() -
                    std::chrono::duration_cast<WallTime::duration>(start.time_since_epoch())) {}

  SteadyTime Now() const override {
    ++reads_;
    return SteadyTime(SteadyTime::duration(steady_.load()));
  }
  // The wall time moves with the steady time.
  WallTime WallNow() const override {
    return WallTime(std::chrono::duration_cast<WallTime::duration>(Now().time_since_epoch()) +
                    wallOffset_);
  }
  void Set(SteadyTime at) { steady_ = at.time_since_epoch().count(); }
  template <typename Rep, typename Period>
  void Advance(std::chrono::duration<Rep, Period> by) {
    steady_ += std::chrono::duration_cast<SteadyTime::duration>(by).count();
  }
  int Reads() const { return reads_.load(); }

 private:
  std::atomic<SteadyTime::rep> steady_;
  const WallTime::duration wallOffset_;
  mutable std::atomic<int> reads_{0};
};

// The machine's clock, ahead by what the test says: time passes as it does, and a test can
// jump over a long wait.
class AheadClock final : public Clock {
 public:
  SteadyTime Now() const override {
    return SystemClock().Now() + SteadyTime::duration(ahead_.load());
  }
  WallTime WallNow() const override { return SystemClock().WallNow(); }
  template <typename Rep, typename Period>
  void SetAhead(std::chrono::duration<Rep, Period> by) {
    ahead_ = std::chrono::duration_cast<SteadyTime::duration>(by).count();
  }

 private:
  std::atomic<SteadyTime::rep> ahead_{0};
};

}  // namespace quorvane::testkit
