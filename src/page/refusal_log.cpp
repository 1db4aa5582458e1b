// Refused requests, counted.
#include "page/refusal_log.h"

#include "base/log.h"

namespace quorvane::page {

// Counts under the lock and logs while still holding it, so lines from concurrent requests appear
// in the order their counts were taken.
void RefusalLog::Refused(const std::string& what, Clock::time_point now) {
  std::lock_guard lock(mu_);
  auto refused = lines_.Count(now);
  if (!refused) return;
  if (*refused == 1) {
    Log("[ui] refused {}", what);
  } else {
    Log("[ui] refused {} requests since the last line; the latest: {}", *refused, what);
  }
}

}  // namespace quorvane::page
