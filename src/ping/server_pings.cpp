#include "ping/server_pings.h"

#include "base/threads.h"
#include "net/socket.h"

namespace quorvane::ping {

Result<Duration> TcpHandshake(const Server& server, Duration limit) {
  return TcpConnection::TimeHandshake(server.connectTo, server.port, limit);
}

ServerPings::ServerPings(Options options) : options_(std::move(options)), plan_(options_.limits) {
  loop_ = std::thread([this] { run(); });
}

ServerPings::~ServerPings() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  changed_.notify_all();
  loop_.join();
  probes_.Wait();
}

void ServerPings::Listed(const std::vector<Server>& servers) {
  {
    std::lock_guard lock(mu_);
    plan_.Listed(servers, options_.clock->Now());
  }
  changed_.notify_all();
}

void ServerPings::Asked() {
  {
    std::lock_guard lock(mu_);
    plan_.Asked(options_.clock->Now());
  }
  changed_.notify_all();
}

std::vector<RoundTrip> ServerPings::Known() {
  std::lock_guard lock(mu_);
  return plan_.Known();
}

// Sleeps until the plan's next deadline or an event, and starts what is due.
void ServerPings::run() {
  std::unique_lock lock(mu_);
  while (!stopping_) {
    Time now = options_.clock->Now();
    for (const Server& server : plan_.Due(now)) {
      if (!probes_.Run([this, server] { probe(server); }, "[ping] probe")) {
        plan_.Measured(server.ip, std::nullopt, now);
      }
    }
    if (auto next = plan_.NextDeadline(now)) {
      changed_.wait_until(lock, *next);
    } else {
      changed_.wait(lock);
    }
  }
}

void ServerPings::probe(Server server) {
  auto took = options_.probe(server, options_.probeLimit);
  {
    std::lock_guard lock(mu_);
    plan_.Measured(server.ip, took ? std::optional(*took) : std::nullopt, options_.clock->Now());
  }
  changed_.notify_all();
}

}  // namespace quorvane::ping
