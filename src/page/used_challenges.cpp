// The challenges taken.
#include "page/used_challenges.h"

namespace quorvane::page {

bool UsedChallenges::Take(const std::string& challenge) {
  std::lock_guard lock(mu_);
  if (!taken_.insert(challenge).second) return false;
  order_.push_back(challenge);
  if (order_.size() > kRemembered) {
    taken_.erase(order_.front());
    order_.pop_front();
  }
  return true;
}

}  // namespace quorvane::page
