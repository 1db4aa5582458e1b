/*
 * Keeps an entry for each target whose last round failed, all under one lock; a good round erases
 * the entry, so the next failure starts a new one with its own time.
 */
#include "lan/send_faults.h"

namespace quorvane::lan {

void SendFaults::Sent(Ipv4 target, const std::string& error, Time now) {
  std::lock_guard lock(mu_);
  std::string key = target.ToString();
  if (error.empty()) {
    failing_.erase(key);
    return;
  }
  auto [it, first] = failing_.try_emplace(key, SendFault{target, error, now});
  if (!first) it->second.error = error;  // still failing since it began
}

std::vector<SendFault> SendFaults::Faults() const {
  std::lock_guard lock(mu_);
  std::vector<SendFault> out;
  for (const auto& [_, fault] : failing_) out.push_back(fault);
  return out;
}

}  // namespace quorvane::lan
