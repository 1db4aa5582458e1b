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

#include "base/clock.h"
#include "base/timings.h"
#include "feeds/poller.h"
#include "lan/host.h"
#include "login/app_games.h"
#include "login/game_watches.h"
#include "login/network_health.h"
#include "ping/server_pings.h"
#include "service/network.h"
#include "session/session_registry.h"
#include "settings/config.h"

namespace quorvane::login {

struct LoginResult {
  std::string name;
  std::int64_t sessionKey = 0;
  std::int64_t war3Version = 0;
  std::string error;

  service::Account Account() const { return {name, sessionKey}; }
};

// Creates the advertiser of a login; its joins become games kept in `games`.
using HostFactory = std::function<Result<std::unique_ptr<lan::Host>>(
    const LoginResult& login, session::SessionRegistry& games)>;

// How many watched games one listing tells of; past it, one fewer and a log line for the rest.
inline constexpr size_t kMaxNoticesAtOnce = 3;

// What a login runs beside the advertiser, and how it tells the program of a watched game.
struct LoginOptions {
  // Where a listed game's host is reached (the network's rewrites); none: where it is listed.
  const tables::AddressTable* ipRewrite = nullptr;
  ping::ServerPings::Options pings;
  // A watched game is listed for the first time, with its record (called from the poller's task).
  std::function<void(const WatchedGame& game, const lan::GameInfo& record)> onWatched;
  const Clock* clock = &SystemClock();
};

// What the page's status line shows.
struct LoginState {
  std::optional<std::string> name;  // none: nobody is logged in
  lan::Host::Status lan;
  NetworkHealth network;
  // Why the last login ended without the player asking ("Your session has ended — please log
  // in again"); empty otherwise.
  std::string ended;
};

class LoginSession {
 public:
  // `network` and `timings` are the poller's: where the game lists come from, how often.
  // `network` outlives the session.
  LoginSession(HostFactory newHost, const service::Network& network, Timings timings,
               LoginOptions options = {});
  // Withdraws the games and stops the advertiser. Whoever calls the operations (the UI server)
  // must have stopped before.
  ~LoginSession();
  LoginSession(const LoginSession&) = delete;
  LoginSession& operator=(const LoginSession&) = delete;

  enum class Started { kYes, kAlreadyLoggedIn };
  // Keeps `login`, starts its advertiser with the settings in `config`, then its poller.
  // Refused once Withdraw has run.
  Result<Started> Start(const LoginResult& login, const settings::Config& config);
  std::optional<LoginResult> Login() const;
  LoginState State();

  void ApplyConfig(const settings::Config& config);
  // The account service answered a request that carried the session with 401: it no longer
  // knows it. The login ends (the page asks for a new one) once no game is relayed; a game in
  // progress is never ended for it.
  void SessionRefused();
  // How the third-party bot list's loading goes (it outlives the logins).
  void ToldBotList(const feeds::FeedHealth& health);
  void ShowOnly(std::uint32_t uid);
  void ShowAll();
  // The advertised games; none before a login.
  std::optional<std::vector<lan::GameInfo>> ListGames();
  // What ListGames shows, as a version: which login, and how many changes of its games so far.
  // None before a login.
  struct GamesVersion {
    std::uint64_t login = 0;
    std::uint64_t changes = 0;
    bool operator==(const GamesVersion&) const = default;
  };
  std::optional<GamesVersion> GamesShown();
  // A page shows the games: while pages ask, the poller fetches the game details and the
  // round trip to each listed server is measured.
  void PageAsksForGames();
  // The round trip to each listed server: measured by a handshake, or, while a game of it is
  // relayed, the kernel's round trip of that link.
  std::vector<ping::RoundTrip> ServerRoundTrips();
  // The watched games listed now.
  std::vector<WatchedGame> Watched();
  // Shows the game of that name and host alone (a click on a watched game's notification);
  // false when it is no longer listed.
  bool ShowOnlyGame(const std::string& gamename, Ipv4 host);
  // The game-info service's last good answer, as the poller fetched it; none before one came.
  std::shared_ptr<const login::AppGames> AppGames() const;
  // The relayed games of the login, those that ended in the last minute too.
  std::vector<session::Connection::Counters> Sessions();
  // Withdraws the login's games as Withdraw does, then forgets the login: the next Start begins
  // afresh. False when nobody was logged in.
  bool Logout();
  // At the program's end: withdraws the games (the poller stops, every game leaves the LAN
  // screen, every relayed game is closed and waited for) and refuses later logins. A second
  // call does nothing.
  void Withdraw();

 private:
  struct Live;  // one login's advertiser, poller and relayed games
  std::shared_ptr<Live> current() const;

  const HostFactory newHost_;
  const service::Network& network_;
  const Timings timings_;
  const LoginOptions options_;
  ping::ServerPings pings_;
  mutable std::mutex mu_;
  feeds::FeedHealth botList_;  // under mu_
  std::string ended_;          // under mu_: why the last login ended by itself
  std::uint64_t logins_ = 0;   // under mu_: logins started so far
  // Shared with the requests under way, so that a logout never pulls an advertiser from under
  // one; the last of them to let go ends it.
  std::shared_ptr<Live> live_;
  bool ending_ = false;
};

}  // namespace quorvane::login
