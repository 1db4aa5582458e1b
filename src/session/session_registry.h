// The relayed games of one login. Every game the join handler starts is kept here, so that
// withdrawing the games (logout, the window closed, SIGTERM) closes them all: each local client
// sees its connection closed, each host a LEAVEGAME, and every task of every game has ended
// when CloseAll returns.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "base/clock.h"
#include "service/account.h"
#include "session/connection.h"

namespace quorvane::session {

class SessionRegistry {
 public:
  explicit SessionRegistry(const Clock& clock = SystemClock(),
                           Duration keepEnded = std::chrono::minutes(1))
      : clock_(clock), keepEnded_(keepEnded) {}
  ~SessionRegistry() { CloseAll(); }

  // Keeps `game`, and lets go of games that have ended. After CloseAll, closes it at once.
  void Add(std::shared_ptr<Connection> game);
  // Lets go of `game`, whose last task is ending: its sockets go with it. Its last look stays.
  void Retire(Connection& game);
  // The seats of the games kept here: at most kMaxRelayedGames are relayed at once.
  const std::shared_ptr<GameSeats>& Seats() const { return seats_; }
  // Closes every game and waits for their tasks; later games are closed as they come.
  void CloseAll();
  size_t Live();  // games whose tasks have not all ended
  size_t Kept();  // games whose sockets are held: the live ones, and any not let go of yet
  // A look at every game, oldest first; a game that has ended stays for `keepEnded` with its
  // last look.
  std::vector<Connection::Counters> Statuses();

 private:
  struct Retired {
    Connection::Counters last;
    Clock::SteadyTime at;
    std::weak_ptr<Connection> game;  // until its last task has let go of it
  };
  // Lets go of `game`, keeping its last look; the next game's place.
  std::vector<std::shared_ptr<Connection>>::iterator retireLocked(
      std::vector<std::shared_ptr<Connection>>::iterator game);
  void retireEndedLocked();

  const Clock& clock_;
  const Duration keepEnded_;
  std::mutex mu_;
  std::vector<std::shared_ptr<Connection>> games_;
  std::vector<Retired> ended_;
  bool closed_ = false;
  const std::shared_ptr<GameSeats> seats_ = std::make_shared<GameSeats>();
};

// The join handler for the advertiser: every accepted join becomes a Connection kept in
// `registry`, which must outlive the advertiser.
// Joins become relayed games of `registry`, made under `account` (the login's).
lan::JoinHandler MakeJoinHandler(SessionOptions options, SessionRegistry& registry,
                                 service::Account account);

}  // namespace quorvane::session
