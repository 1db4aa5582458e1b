// Refused requests, counted.
#include "ui/refusal_log.h"

#include <algorithm>

#include "platform/log.h"

namespace quorvane::ui {

void RefusalLog::Refused(const std::string& what, Clock::time_point now) {
  std::lock_guard lock(mu_);
  ++since_;
  if (lastLine_) {
    auto quiet = now - *lastLine_;
    if (quiet < interval_) return;
    // Refusals that go on past twice the interval are a flood: the next line waits longer. A
    // quiet spell brings the first interval back.
    interval_ = quiet < 2 * interval_ ? std::min<Clock::duration>(2 * interval_, kLongestInterval)
                                      : Clock::duration(kFirstInterval);
  }
  if (since_ == 1) {
    Log("[ui] refused {}", what);
  } else {
    Log("[ui] refused {} requests since the last line; the latest: {}", since_, what);
  }
  lastLine_ = now;
  since_ = 0;
}

}  // namespace quorvane::ui
