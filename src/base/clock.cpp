/*
 * Reads the standard library's steady and system clocks through one shared, stateless object,
 * created on first use.
 */
#include "base/clock.h"

namespace quorvane {

namespace {

class MachineClock final : public Clock {
 public:
  SteadyTime Now() const override { return std::chrono::steady_clock::now(); }
  WallTime WallNow() const override { return std::chrono::system_clock::now(); }
};

}  // namespace

const Clock& SystemClock() {
  static const MachineClock kClock;
  return kClock;
}

}  // namespace quorvane
