// The challenges whose client proofs this server has taken: a proof is good once. Someone who
// caught a request with a proof (a program that took the page's old port) cannot send it again.
#pragma once

#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <unordered_set>

namespace quorvane::page {

class UsedChallenges {
 public:
  // Proofs are rare (a second start, `quorvane --quit`) and each needs the key, so the memory
  // never fills in use; past this the oldest are forgotten.
  static constexpr size_t kRemembered = 4096;

  // True the first time `challenge` is taken; false when it was taken before.
  bool Take(const std::string& challenge);

 private:
  std::mutex mu_;
  std::unordered_set<std::string> taken_;  // under mu_
  std::deque<std::string> order_;          // under mu_: oldest first
};

}  // namespace quorvane::page
