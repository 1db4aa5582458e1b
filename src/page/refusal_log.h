// Requests refused for coming from another site or without the launch key: any web page the
// user visits can send them by the thousand, so they are counted, not logged one by one. A line
// says how many were refused since the last one and shows the latest; while the refusals go on,
// the lines come at most once a second, then ever more rarely (at most once a minute), so that a
// day of refusals writes well under a megabyte.
#pragma once

#include <chrono>
#include <mutex>
#include <string>

#include "base/line_limit.h"

namespace quorvane::page {

class RefusalLog {
 public:
  using Clock = LineLimit::Clock;
  static constexpr auto kFirstInterval = std::chrono::seconds(1);
  static constexpr auto kLongestInterval = std::chrono::minutes(1);

  // Counts one refusal, described by `what` ("GET /x: a request from another site (x)"), and
  // logs when a line is due.
  void Refused(const std::string& what, Clock::time_point now);

 private:
  std::mutex mu_;
  LineLimit lines_{kFirstInterval, kLongestInterval};  // under mu_
};

}  // namespace quorvane::page
