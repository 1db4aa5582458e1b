// "Not too often": whether a line about an event that others can repeat at will (a peer, a web
// page, a failing service) is written now. Every place that limits its log asks one of these.
// A line is written at most once per interval; while the events go on past twice the interval,
// the next line waits twice as long, up to the longest interval, and a quiet spell brings the
// first interval back. Each line knows how many events it stands for. One task at a time.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <utility>

namespace quorvane {

class LineLimit {
 public:
  using Clock = std::chrono::steady_clock;

  // Lines at least `interval` apart; with `longest` above it, ever further apart during a flood.
  explicit LineLimit(Clock::duration interval, Clock::duration longest = {})
      : first_(interval), longest_(std::max(interval, longest)), interval_(interval) {}

  // Counts one event at `now`. When a line is due: the number of events it stands for, this one
  // and those left out since the last line (1: this one alone). None when no line is due.
  std::optional<std::uint64_t> Count(Clock::time_point now) {
    ++events_;
    if (last_) {
      auto quiet = now - *last_;
      if (quiet < interval_) return std::nullopt;
      interval_ = quiet < 2 * interval_ ? std::min(2 * interval_, longest_) : first_;
    }
    last_ = now;
    return std::exchange(events_, 0);
  }

  // When the last line was due; none before the first.
  std::optional<Clock::time_point> LastLine() const { return last_; }

 private:
  Clock::duration first_;
  Clock::duration longest_;
  Clock::duration interval_;
  std::optional<Clock::time_point> last_;
  std::uint64_t events_ = 0;  // since the last line
};

}  // namespace quorvane
