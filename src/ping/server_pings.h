// The round trip to each listed game's server, measured by a TCP handshake to one of its games'
// ports (connected, then closed without a byte) on tasks of their own, as the plan says: only
// while a page asks, each address at most once per five minutes, four at once.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "base/clock.h"
#include "base/error.h"
#include "base/task_group.h"
#include "ping/ping_plan.h"

namespace quorvane::ping {

// The time a TCP handshake with the server took; an error when none came within `limit`.
Result<Duration> TcpHandshake(const Server& server, Duration limit);

class ServerPings {
 public:
  using Probe = std::function<Result<Duration>(const Server& server, Duration limit)>;
  struct Options {
    PingPlan::Limits limits;
    Duration probeLimit = 2s;
    const Clock* clock = &SystemClock();
    Probe probe = TcpHandshake;
  };
  explicit ServerPings(Options options);
  // Stops, and waits for the probes under way (each at most its limit).
  ~ServerPings();
  ServerPings(const ServerPings&) = delete;
  ServerPings& operator=(const ServerPings&) = delete;

  void Listed(const std::vector<Server>& servers);
  void Asked();  // a page asks for the games
  std::vector<RoundTrip> Known();

 private:
  void run();
  void probe(Server server);

  const Options options_;
  std::mutex mu_;
  std::condition_variable changed_;
  PingPlan plan_;          // under mu_
  bool stopping_ = false;  // under mu_
  TaskGroup probes_;
  std::thread loop_;
};

}  // namespace quorvane::ping
