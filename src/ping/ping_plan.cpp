#include "ping/ping_plan.h"

#include <algorithm>

namespace quorvane::ping {

void PingPlan::Listed(const std::vector<Server>& servers, Time now) {
  for (auto& [_, entry] : servers_) entry.listed = false;
  for (const Server& server : servers) {
    auto [it, fresh] = servers_.try_emplace(server.ip.octets, Entry{.server = server});
    if (!fresh && it->second.listed) continue;  // a second game of the same server
    if (!it->second.probing) it->second.server = server;
    it->second.listed = true;
  }
  // A server that left the lists is forgotten once a probe of it would be due again anyway.
  std::erase_if(servers_, [&](const auto& item) {
    const Entry& e = item.second;
    return !e.listed && !e.probing && (!e.probed || now - *e.probed >= limits_.spacing);
  });
}

void PingPlan::Asked(Time now) { asked_ = now; }

bool PingPlan::interested(Time now) const { return asked_ && now - *asked_ < limits_.interest; }

std::optional<Time> PingPlan::dueAt(const Entry& entry) const {
  if (!entry.listed || entry.probing) return std::nullopt;
  if (!entry.probed) return asked_;
  return *entry.probed + limits_.spacing;
}

std::vector<Server> PingPlan::Due(Time now) {
  std::vector<Server> due;
  if (!interested(now)) return due;
  for (auto& [_, entry] : servers_) {
    if (probing_ >= limits_.atOnce) break;
    auto at = dueAt(entry);
    if (!at || *at > now) continue;
    entry.probing = true;
    entry.probed = now;
    ++probing_;
    due.push_back(entry.server);
  }
  return due;
}

void PingPlan::Measured(Ipv4 ip, std::optional<Duration> time, Time now) {
  auto it = servers_.find(ip.octets);
  if (it == servers_.end() || !it->second.probing) return;
  it->second.probing = false;
  it->second.last = RoundTrip{ip, time, now};
  --probing_;
}

std::optional<Time> PingPlan::NextDeadline(Time now) const {
  if (!interested(now) || probing_ >= limits_.atOnce) return std::nullopt;
  std::optional<Time> next;
  for (const auto& [_, entry] : servers_) {
    auto at = dueAt(entry);
    if (at && (!next || *at < *next)) next = at;
  }
  // Past the page's interest nothing is due until it asks again.
  if (next && *next >= *asked_ + limits_.interest) return std::nullopt;
  return next;
}

std::vector<RoundTrip> PingPlan::Known() const {
  std::vector<RoundTrip> known;
  for (const auto& [_, entry] : servers_) {
    if (entry.listed && entry.last) known.push_back(*entry.last);
  }
  return known;
}

}  // namespace quorvane::ping
