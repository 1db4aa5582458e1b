#include "ping/server_pings.h"

#include "base/threads.h"
#include "net/socket.h"

namespace quorvane::ping {

Result<Duration> TcpHandshake(const Server& server, Duration limit) {
  auto began = std::chrono::steady_clock::now();
  auto conn = TcpConnection::Connect(server.connectTo, server.port, limit);
  if (!conn) return std::unexpected(conn.error());
  auto took = std::chrono::steady_clock::now() - began;
  (*conn)->Close();
  return std::chrono::duration_cast<Duration>(took);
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
    plan_.Listed(servers, options_.now());
  }
  changed_.notify_all();
}

void ServerPings::Asked() {
  {
    std::lock_guard lock(mu_);
    plan_.Asked(options_.now());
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
    Time now = options_.now();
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
    plan_.Measured(server.ip, took ? std::optional(*took) : std::nullopt, options_.now());
  }
  changed_.notify_all();
}

}  // namespace quorvane::ping
