// What a successful login brings to life, and owns until the games are withdrawn: the account's
// login result, the advertiser of its games, the poller that feeds it, and the games relayed
// through it. Every operation is safe from any thread; none blocks on the network.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "feeds/poller.h"
#include "lan/host.h"
#include "platform/timings.h"
#include "service/endpoints.h"
#include "session/session_registry.h"
#include "ui/config.h"

namespace quorvane::ui {

struct LoginResult {
  std::string Name;
  std::int64_t SessionKey = 0;
  std::int64_t War3Version = 0;
  std::string Error;
};

// Creates the advertiser of a login; its joins become games kept in `games`.
using HostFactory = std::function<Result<std::unique_ptr<lan::Host>>(
    const LoginResult& login, session::SessionRegistry& games)>;

class LoginSession {
 public:
  // `endpoints` and `timings` are the poller's: where the game lists come from, how often.
  LoginSession(HostFactory newHost, service::Endpoints endpoints, Timings timings);
  // Withdraws the games and stops the advertiser. Whoever calls the operations (the UI server)
  // must have stopped before.
  ~LoginSession();
  LoginSession(const LoginSession&) = delete;
  LoginSession& operator=(const LoginSession&) = delete;

  enum class Started { kYes, kAlreadyLoggedIn };
  // Keeps `login`, starts its advertiser with the settings in `config`, then its poller.
  Result<Started> Start(const LoginResult& login, const Config& config);
  std::optional<LoginResult> Login() const;

  void ApplyConfig(const Config& config);
  void ShowOnly(std::uint32_t uid);
  // The advertised games; none before a login.
  std::optional<std::vector<lan::GameInfo>> ListGames();
  // The relayed games, those that ended in the last minute too.
  std::vector<session::Connection::Counters> Sessions() { return games_.Statuses(); }
  // Stops the poller, takes every game off the LAN screen, then closes every relayed game and
  // waits for it. The login stays; nothing is advertised again, and a second call does nothing.
  void Withdraw();

 private:
  lan::Host* StartedHost();  // null before a login; never replaced once set

  const HostFactory newHost_;
  const service::Endpoints endpoints_;
  const Timings timings_;
  // Declared in the order of need: the games outlive the advertiser whose joins they take in,
  // and the advertiser the poller that feeds it.
  session::SessionRegistry games_;
  mutable std::mutex mu_;
  std::optional<LoginResult> login_;
  std::unique_ptr<lan::Host> host_;
  std::unique_ptr<feeds::Poller> poller_;
  bool withdrawn_ = false;
};

}  // namespace quorvane::ui
