// The host link's recent round trips and outages.
#include "relay/link_history.h"

#include <algorithm>

namespace quorvane::relay {

bool LinkHistory::RoundTripDue(Time now) const {
  return !lastSample_ || now - *lastSample_ >= kSampleEvery;
}

void LinkHistory::AddRoundTrip(Duration roundTrip, Time now) {
  lastSample_ = now;
  roundTrips_.push_back({now, roundTrip});
  forget(now);
}

void LinkHistory::OutageBegins(Time now) {
  if (!outages_.empty() && !outages_.back().to) return;
  outages_.push_back({now, std::nullopt});
  forget(now);
}

void LinkHistory::OutageEnds(Time now) {
  if (outages_.empty() || outages_.back().to) return;
  outages_.back().to = now;
}

void LinkHistory::forget(Time now) {
  // Samples are at least kSampleEvery apart, so the span bounds their number too; the cap
  // covers a clock that stands still.
  constexpr size_t kMaxRoundTrips = kSpan / kSampleEvery + 1;
  while (!roundTrips_.empty() &&
         (now - roundTrips_.front().at > kSpan || roundTrips_.size() > kMaxRoundTrips)) {
    roundTrips_.pop_front();
  }
  while (!outages_.empty() && ((outages_.front().to && now - *outages_.front().to > kSpan) ||
                               outages_.size() > kMaxOutages)) {
    outages_.pop_front();
  }
}

std::vector<LinkHistory::RoundTrip> LinkHistory::RoundTrips(Time now) const {
  std::vector<RoundTrip> recent;
  for (const auto& r : roundTrips_) {
    if (now - r.at <= kSpan) recent.push_back(r);
  }
  return recent;
}

std::vector<LinkHistory::Outage> LinkHistory::Outages(Time now) const {
  std::vector<Outage> recent;
  for (const auto& o : outages_) {
    if (!o.to || now - *o.to <= kSpan) recent.push_back(o);
  }
  return recent;
}

}  // namespace quorvane::relay
