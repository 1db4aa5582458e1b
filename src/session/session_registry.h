// The relayed games of one login. Every game the join handler starts is kept here, so that
// withdrawing the games (logout, the window closed, SIGTERM) closes them all: each local client
// sees its connection closed, each host a LEAVEGAME, and every task of every game has ended
// when CloseAll returns.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "session/connection.h"

namespace quorvane::session {

class SessionRegistry {
 public:
  ~SessionRegistry() { CloseAll(); }

  // Keeps `game`, and lets go of games that have ended. After CloseAll, closes it at once.
  void Add(std::shared_ptr<Connection> game);
  // Closes every game and waits for their tasks; later games are closed as they come.
  void CloseAll();
  size_t Live();  // games whose tasks have not all ended

 private:
  std::mutex mu_;
  std::vector<std::shared_ptr<Connection>> games_;
  bool closed_ = false;
};

// The join handler for the advertiser: every accepted join becomes a Connection kept in
// `registry`, which must outlive the advertiser.
lan::JoinHandler MakeJoinHandler(SessionOptions options, SessionRegistry& registry);

}  // namespace quorvane::session
