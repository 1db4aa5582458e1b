// The relayed games of one login.
#include "session/session_registry.h"

#include <algorithm>

namespace quorvane::session {

// A closed registry keeps nothing, so the late game is closed and waited for here. The lock is let
// go first, since a game's onEnded handler calls Retire, which takes mu_ itself.
void SessionRegistry::Add(std::shared_ptr<Connection> game) {
  std::unique_lock lock(mu_);
  if (closed_) {
    lock.unlock();
    game->Close();
    game->Wait();
    return;
  }
  games_.push_back(std::move(game));
  retireEndedLocked();  // a game may have ended before it got here
}

// A game that is not in games_ is left alone: it may end before Add keeps it, after CloseAll has
// swapped the list out, or after a sweep has already moved it. So no game is listed as ended
// twice.
void SessionRegistry::Retire(Connection& game) {
  std::lock_guard lock(mu_);
  auto it =
      std::find_if(games_.begin(), games_.end(), [&](const auto& g) { return g.get() == &game; });
  if (it != games_.end()) retireLocked(it);
}

// The caller holds mu_. The entry is made before the erase, which destroys the pointer that `game`
// refers to.
std::vector<std::shared_ptr<Connection>>::iterator SessionRegistry::retireLocked(
    std::vector<std::shared_ptr<Connection>>::iterator game) {
  ended_.push_back(Retired{(*game)->Snapshot(), clock_.Now(), *game});
  return games_.erase(game);
}

void SessionRegistry::retireEndedLocked() {
  for (auto it = games_.begin(); it != games_.end();) {
    // retireLocked returns the place after the erased game, so only a kept game needs the step
    // forward.
    it = (*it)->Ended() ? retireLocked(it) : it + 1;
  }
  auto now = clock_.Now();
  // At the default of one minute, an entry 59 seconds old stays and one of 60 seconds goes.
  std::erase_if(ended_, [&](const Retired& r) { return now - r.at >= keepEnded_; });
}

std::vector<Connection::Counters> SessionRegistry::Statuses() {
  std::lock_guard lock(mu_);
  retireEndedLocked();
  // Oldest first; games that started together keep their order (the ended ones first).
  std::vector<Connection::Counters> statuses;
  // upper_bound finds the place after equal times: games since 5, 7 and again 5 come out as 5, 5,
  // 7, with the later-inserted 5 second.
  auto insert = [&statuses](Connection::Counters counters) {
    auto at = std::upper_bound(
        statuses.begin(), statuses.end(), counters.since,
        [](const auto& since, const Connection::Counters& other) { return since < other.since; });
    statuses.insert(at, std::move(counters));
  };
  for (const Retired& r : ended_) insert(r.last);
  for (auto& g : games_) insert(g->Snapshot());
  return statuses;
}

void SessionRegistry::CloseAll() {
  std::vector<std::shared_ptr<Connection>> games;
  {
    std::lock_guard lock(mu_);
    // Set under the same lock as the swap, so a concurrent Add either lands in the swapped list or
    // sees closed_ and closes its game itself.
    closed_ = true;
    games.swap(games_);
    // Games let go of may still be finishing their last task.
    for (const Retired& r : ended_) {
      if (auto g = r.game.lock()) games.push_back(std::move(g));
    }
  }
  // All are told to close before any is waited for, so the games wind down side by side. mu_ is
  // free by now, as their Retire calls need it.
  for (auto& g : games) g->Close();
  for (auto& g : games) g->Wait();
}

size_t SessionRegistry::Kept() {
  std::lock_guard lock(mu_);
  return games_.size();
}

size_t SessionRegistry::Live() {
  std::lock_guard lock(mu_);
  // Ended games can still be in games_ until Retire or a sweep takes them out, so they are skipped
  // rather than counted.
  return static_cast<size_t>(
      std::count_if(games_.begin(), games_.end(), [](const auto& g) { return !g->Ended(); }));
}

lan::JoinHandler MakeJoinHandler(SessionOptions options, SessionRegistry& registry,
                                 service::Account account) {
  options.seats = registry.Seats();
  // Both this handler and the join handler hold the registry by reference; the options and the
  // account are held by value.
  options.onEnded = [&registry](Connection& game) { registry.Retire(game); };
  return [options, &registry, account = std::move(account)](
             lan::Host& host, std::unique_ptr<TcpConnection> conn, lan::JoinSlot slot) {
    registry.Add(Connection::NewConnection(host, std::move(conn), account.name, account.sessionKey,
                                           options, std::move(slot)));
  };
}

}  // namespace quorvane::session
