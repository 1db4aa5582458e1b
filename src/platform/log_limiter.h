// At most one log line per interval for events that outside peers can repeat at will.
#pragma once

#include <chrono>
#include <optional>

namespace quorvane {

class LogLimiter {
 public:
  using Clock = std::chrono::steady_clock;

  // True when nothing was logged within `interval` before `now`; that time then counts as the
  // last line's. One task at a time.
  template <typename Rep, typename Period>
  bool Due(Clock::time_point now, std::chrono::duration<Rep, Period> interval) {
    if (last_ && now - *last_ < interval) return false;
    last_ = now;
    return true;
  }

 private:
  std::optional<Clock::time_point> last_;
};

}  // namespace quorvane
