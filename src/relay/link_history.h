// What the page draws of a relayed game's host link: the kernel's round trip over the last few
// minutes, and each outage with its length. Bounded whatever the host does; no clock inside.
#pragma once

#include <chrono>
#include <deque>
#include <optional>
#include <vector>

#include "base/timings.h"

namespace quorvane::relay {

class LinkHistory {
 public:
  using Time = std::chrono::steady_clock::time_point;

  struct RoundTrip {
    Time at;
    Duration roundTrip;
  };
  struct Outage {
    Time from;
    std::optional<Time> to;  // none while it lasts
  };

  // How far back the picture reaches; older points and mended outages are dropped.
  static constexpr Duration kSpan = std::chrono::minutes(5);
  // Round trips are taken at most this often, so the span holds at most kSpan / kSampleEvery.
  static constexpr Duration kSampleEvery = std::chrono::seconds(1);
  // A host that drops the link in a loop cannot make the list grow past this.
  static constexpr size_t kMaxOutages = 64;

  // True when a new round trip is due (the last one is kSampleEvery old or there is none).
  bool RoundTripDue(Time now) const;
  void AddRoundTrip(Duration roundTrip, Time now);
  void OutageBegins(Time now);  // nothing when one is already open
  void OutageEnds(Time now);    // nothing when none is open

  std::vector<RoundTrip> RoundTrips(Time now) const;
  std::vector<Outage> Outages(Time now) const;

 private:
  void forget(Time now);

  std::deque<RoundTrip> roundTrips_;
  std::deque<Outage> outages_;
  std::optional<Time> lastSample_;
};

}  // namespace quorvane::relay
