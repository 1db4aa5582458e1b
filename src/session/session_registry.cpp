// The relayed games of one login.
#include "session/session_registry.h"

#include <algorithm>

namespace quorvane::session {

void SessionRegistry::Add(std::shared_ptr<Connection> game) {
  std::unique_lock lock(mu_);
  if (closed_) {
    lock.unlock();
    game->Close();
    game->Wait();
    return;
  }
  RetireEndedLocked();
  games_.push_back(std::move(game));
}

void SessionRegistry::RetireEndedLocked() {
  auto now = now_();
  for (auto& g : games_) {
    if (g->Ended()) ended_.push_back(Retired{g->Snapshot(), now});
  }
  std::erase_if(games_, [](const auto& g) { return g->Ended(); });
  std::erase_if(ended_, [&](const Retired& r) { return now - r.at >= keepEnded_; });
}

std::vector<Connection::Counters> SessionRegistry::Statuses() {
  std::lock_guard lock(mu_);
  RetireEndedLocked();
  std::vector<Connection::Counters> statuses;
  for (const Retired& r : ended_) statuses.push_back(r.last);
  for (auto& g : games_) statuses.push_back(g->Snapshot());
  std::stable_sort(statuses.begin(), statuses.end(),
                   [](const auto& a, const auto& b) { return a.since < b.since; });
  return statuses;
}

void SessionRegistry::CloseAll() {
  std::vector<std::shared_ptr<Connection>> games;
  {
    std::lock_guard lock(mu_);
    closed_ = true;
    games.swap(games_);
  }
  for (auto& g : games) g->Close();
  for (auto& g : games) g->Wait();
}

size_t SessionRegistry::Live() {
  std::lock_guard lock(mu_);
  return static_cast<size_t>(
      std::count_if(games_.begin(), games_.end(), [](const auto& g) { return !g->Ended(); }));
}

lan::JoinHandler MakeJoinHandler(SessionOptions options, SessionRegistry& registry) {
  return [options, &registry](lan::Host& host, std::unique_ptr<TcpConnection> conn,
                              const std::string& username, std::int64_t sessionKey,
                              lan::JoinSlot slot) {
    registry.Add(Connection::NewConnection(host, std::move(conn), username, sessionKey, options,
                                           std::move(slot)));
  };
}

}  // namespace quorvane::session
