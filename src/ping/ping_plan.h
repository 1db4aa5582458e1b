// When to measure the round trip to each listed game's server: only while a page asks for the
// games, each server address at most once per `spacing`, a few at once. Decisions only: events
// and the time come in, the servers to probe go out, and NextDeadline says when to ask again.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "base/timings.h"
#include "net/ipv4.h"

namespace quorvane::ping {

using Time = std::chrono::steady_clock::time_point;

// A listed game's server: the address the list names, and where a probe connects (the address
// after the network's rewrites, and a port of one of the server's listed games).
struct Server {
  Ipv4 ip;
  Ipv4 connectTo;
  int port = 0;
};

struct RoundTrip {
  Ipv4 ip;
  std::optional<Duration> time;  // none: no answer within the limit
  Time measured;
};

class PingPlan {
 public:
  struct Limits {
    Duration spacing = std::chrono::minutes(5);  // between two probes of one address
    Duration interest = 10s;                     // a page asked this recently: probes go out
    size_t atOnce = 4;                           // probes under way at once
  };
  explicit PingPlan(Limits limits) : limits_(limits) {}

  // The servers of the games listed now (repeats of an address count once: the first).
  void Listed(const std::vector<Server>& servers, Time now);
  void Asked(Time now);  // a page asks for the games
  // The servers to probe now; each is under way until Measured.
  std::vector<Server> Due(Time now);
  void Measured(Ipv4 ip, std::optional<Duration> time, Time now);
  // When Due may next give a server; none: only an event (a page asking, a probe's end, a new
  // list) can make one due.
  std::optional<Time> NextDeadline(Time now) const;
  // The last measurement of each listed server that has one, in address order.
  std::vector<RoundTrip> Known() const;

 private:
  struct Entry {
    Server server;
    bool listed = false;
    bool probing = false;
    std::optional<Time> probed;  // when the last probe began
    std::optional<RoundTrip> last;
  };
  bool interested(Time now) const;
  std::optional<Time> dueAt(const Entry& entry) const;

  const Limits limits_;
  std::map<std::array<std::uint8_t, 4>, Entry> servers_;
  std::optional<Time> asked_;
  size_t probing_ = 0;
};

}  // namespace quorvane::ping
