// The state of a login.
#include "login/login_session.h"

#include <algorithm>
#include <ctime>

#include "base/log.h"

namespace quorvane::login {

using settings::Config;

// Declared in the order of need: the games outlive the advertiser whose joins they take in,
// and the advertiser the poller that feeds it. The poller hands its games over through the
// login, which tells the probes and the watches what is listed.
struct LoginSession::Live : feeds::GameSink {
  Live(LoginResult l, std::uint64_t n, const LoginOptions& o, ping::ServerPings& p)
      : login(std::move(l)), number(n), options(o), pings(p) {}
  ~Live() override { Withdraw(); }

  void SetGames(std::vector<protocol::RawGame> rawGames) override {
    host->SetGames(std::move(rawGames));
    Listed(host->ListGames());
  }

  void Listed(const std::vector<lan::GameInfo>& games) {
    std::vector<ping::Server> servers;
    std::map<std::string, Ipv4> listedAs;
    for (const auto& game : games) {
      lan::Endpoint at = options.ipRewrite ? lan::Remote(game, *options.ipRewrite)
                                           : lan::Endpoint{game.remoteAddr, game.remotePort};
      servers.push_back({game.remoteAddr, at.address, at.port});
      listedAs.emplace(at.address.ToString(), game.remoteAddr);
    }
    pings.Listed(servers);
    std::vector<WatchedGame> fresh;
    {
      std::lock_guard lock(listedMu);
      fresh = watches.Listed(games, UnixNow());
      connectedAs = std::move(listedAs);
    }
    if (!options.onWatched) return;
    // A watch that matches many games at once must not bury the desktop in notices: the
    // rest are on the page.
    size_t more = 0;
    if (fresh.size() > kMaxNoticesAtOnce) {
      more = fresh.size() - kMaxNoticesAtOnce + 1;
      fresh.resize(kMaxNoticesAtOnce - 1);
    }
    for (const auto& game : fresh) {
      auto record = std::find_if(games.begin(), games.end(),
                                 [&](const lan::GameInfo& g) { return g.uid == game.uid; });
      if (record != games.end()) options.onWatched(game, *record);
    }
    if (more > 0) Log("[watch] {} watched games are hosted at once; the page lists them", more);
  }

  void SetWatches(const std::vector<std::string>& list) {
    auto games = host->ListGames();
    std::lock_guard lock(listedMu);
    watches.SetWatches(list, games, UnixNow());
  }

  std::int64_t UnixNow() const {
    return std::chrono::duration_cast<std::chrono::seconds>(
               options.clock->WallNow().time_since_epoch())
        .count();
  }

  // The poller first, so that no cycle advertises the games again; then the LAN screen; then
  // every relayed game, waited for.
  void Withdraw() {
    std::unique_ptr<feeds::Poller> stopping;
    {
      std::lock_guard lock(mu);
      stopping = std::move(poller);
    }
    stopping.reset();
    if (host) host->Withdraw();
    games.CloseAll();
  }

  // How a feed's last answer went. The feeds carry no session: a 401 of theirs says nothing of
  // the login, only of that feed.
  void Told(feeds::Feed feed, const feeds::FeedHealth& told) {
    std::lock_guard lock(healthMu);
    feeds[feed] = told;
  }
  void EndSession() {
    std::lock_guard lock(healthMu);
    sessionEnded = true;
  }
  std::map<feeds::Feed, feeds::FeedHealth> Feeds() {
    std::lock_guard lock(healthMu);
    return feeds;
  }
  // Whether the game details have been awaited at least `slow`.
  bool DetailsSlow(Duration slow) {
    std::optional<std::chrono::steady_clock::time_point> since;
    {
      std::lock_guard lock(mu);
      if (poller) since = poller->DetailsAwaitedSince();
    }
    return since && options.clock->Now() - *since >= slow;
  }
  bool SessionEnded() {
    std::lock_guard lock(healthMu);
    return sessionEnded;
  }

  const LoginResult login;
  const std::uint64_t number;  // of the logins started
  const LoginOptions options;
  ping::ServerPings& pings;  // the client's: an address is probed once per spacing, logins or not
  std::mutex listedMu;
  GameWatches watches;                      // guarded by listedMu
  std::map<std::string, Ipv4> connectedAs;  // guarded by listedMu: where each listed host is
  session::SessionRegistry games{*options.clock};
  std::unique_ptr<lan::Host> host;
  AppGamesCache appGames;  // filled by the poller
  std::mutex healthMu;
  std::map<feeds::Feed, feeds::FeedHealth> feeds;  // guarded by healthMu, told by the poller
  bool sessionEnded = false;  // guarded by healthMu: the account service refused the session
  std::mutex mu;              // the poller's handover
  std::unique_ptr<feeds::Poller> poller;
};

LoginSession::LoginSession(HostFactory newHost, const service::Network& network, Timings timings,
                           LoginOptions options)
    : newHost_(std::move(newHost)),
      network_(network),
      timings_(timings),
      options_(std::move(options)),
      pings_(options_.pings) {}

LoginSession::~LoginSession() { Withdraw(); }

Result<LoginSession::Started> LoginSession::Start(const LoginResult& login, const Config& config) {
  std::lock_guard lock(mu_);
  if (ending_) return Fail("Quorvane is ending");
  if (live_) return Started::kAlreadyLoggedIn;
  ended_.clear();
  auto live = std::make_shared<Live>(login, ++logins_, options_, pings_);
  auto host = newHost_(login, live->games);
  if (!host) return std::unexpected(host.error());
  live->host = std::move(*host);
  // The settings apply before the first advertisement goes out.
  live->host->SetNoBroadcast(config.noBroadcast);
  live->host->SetAllowLanJoins(config.allowLanJoins);
  if (config.enableLan) live->host->EnableLAN(live->login.Account());
  live->SetWatches(config.watches);
  live->poller = std::make_unique<feeds::Poller>(
      *live, network_, timings_,
      [cache = &live->appGames](const std::string& body) { return cache->Update(body); },
      [l = live.get()](feeds::Feed feed, const feeds::FeedHealth& health) {
        l->Told(feed, health);
      },
      *options_.clock);
  live_ = std::move(live);
  return Started::kYes;
}

std::shared_ptr<LoginSession::Live> LoginSession::current() const {
  std::lock_guard lock(mu_);
  return live_;
}

std::optional<LoginResult> LoginSession::Login() const {
  auto live = current();
  if (!live) return std::nullopt;
  return live->login;
}

void LoginSession::SessionRefused() {
  auto live = current();
  if (!live) return;
  Log("[ui] the account service no longer knows the session");
  live->EndSession();
}

LoginState LoginSession::State() {
  auto live = current();
  // The account service no longer knows the session: its games go, and the page asks for a
  // login again; a game in progress plays on to its end first.
  if (live && live->SessionEnded() && live->games.Live() == 0) {
    Log("[ui] the account service ended the session; logging out");
    if (Logout()) {
      std::lock_guard lock(mu_);
      ended_ = "Your session has ended \u2014 please log in again";
    }
    live = nullptr;
  }
  if (!live) {
    std::lock_guard lock(mu_);
    return LoginState{.ended = ended_};
  }
  auto sources = live->Feeds();
  if (live->DetailsSlow(timings_.gameInfoSlow)) {
    auto& details = sources[feeds::Feed::kGameInfo];
    details = feeds::SlowDetails(details, live->appGames.Last() != nullptr);
  }
  lan::Host::Status lan = live->host->CurrentStatus();
  {
    std::lock_guard lock(mu_);
    sources[feeds::Feed::kBotList] = botList_;
  }
  return LoginState{live->login.name, lan, Summarize(std::move(sources), lan.waitingForBots)};
}

void LoginSession::ToldBotList(const feeds::FeedHealth& health) {
  {
    std::lock_guard lock(mu_);
    botList_ = health;
  }
  if (!health.ok) return;
  // The games it held back go out now, not a cycle later.
  auto live = current();
  if (!live) return;
  std::lock_guard lock(live->mu);
  if (live->poller) live->poller->HandOverAgain();
}

void LoginSession::ApplyConfig(const Config& config) {
  auto live = current();
  if (!live) return;
  live->host->SetNoBroadcast(config.noBroadcast);
  live->host->SetAllowLanJoins(config.allowLanJoins);
  if (config.enableLan) live->host->EnableLAN(live->login.Account());
  live->SetWatches(config.watches);
}

void LoginSession::ShowOnly(std::uint32_t uid) {
  if (auto live = current()) live->host->ShowOnly(uid);
}

void LoginSession::ShowAll() {
  if (auto live = current()) live->host->ShowAll();
}

std::optional<std::vector<lan::GameInfo>> LoginSession::ListGames() {
  auto live = current();
  if (!live) return std::nullopt;
  return live->host->ListGames();
}

void LoginSession::PageAsksForGames() {
  auto live = current();
  if (!live) return;
  pings_.Asked();
  std::lock_guard lock(live->mu);
  if (live->poller) live->poller->WantDetails();
}

std::vector<ping::RoundTrip> LoginSession::ServerRoundTrips() {
  auto live = current();
  if (!live) return {};
  std::vector<ping::RoundTrip> trips = pings_.Known();
  std::map<std::string, Ipv4> connectedAs;
  {
    std::lock_guard lock(live->listedMu);
    connectedAs = live->connectedAs;
  }
  auto now = options_.clock->Now();
  for (const auto& game : live->games.Statuses()) {
    auto listed = connectedAs.find(game.hostAddress.ToString());
    if (game.state == "ended" || !game.roundTrip || listed == connectedAs.end()) continue;
    ping::RoundTrip relayed{listed->second, game.roundTrip, now};
    auto same = std::find_if(trips.begin(), trips.end(),
                             [&](const ping::RoundTrip& t) { return t.ip == relayed.ip; });
    if (same == trips.end()) {
      trips.push_back(relayed);
    } else {
      *same = relayed;
    }
  }
  return trips;
}

std::vector<WatchedGame> LoginSession::Watched() {
  auto live = current();
  if (!live) return {};
  std::lock_guard lock(live->listedMu);
  return live->watches.Current();
}

bool LoginSession::ShowOnlyGame(const std::string& gamename, Ipv4 host) {
  auto live = current();
  if (!live) return false;
  for (const auto& game : live->host->ListGames()) {
    if (game.gamename == gamename && game.remoteAddr == host) {
      live->host->ShowOnly(game.uid);
      return true;
    }
  }
  return false;
}

std::optional<LoginSession::GamesVersion> LoginSession::GamesShown() {
  auto live = current();
  if (!live) return std::nullopt;
  return GamesVersion{live->number, live->host->Changes()};
}

std::shared_ptr<const AppGames> LoginSession::AppGames() const {
  auto live = current();
  if (!live) return nullptr;
  return live->appGames.Last();
}

std::vector<session::Connection::Counters> LoginSession::Sessions() {
  auto live = current();
  if (!live) return {};
  return live->games.Statuses();
}

bool LoginSession::Logout() {
  std::shared_ptr<Live> live;
  {
    std::lock_guard lock(mu_);
    live = std::move(live_);
  }
  if (!live) return false;
  live->Withdraw();
  pings_.Listed({});  // what the next login lists is probed, as far as it is due
  return true;
}

void LoginSession::Withdraw() {
  std::shared_ptr<Live> live;
  {
    std::lock_guard lock(mu_);
    ending_ = true;
    live = live_;  // the login stays for the program's last look
  }
  if (live) live->Withdraw();
}

}  // namespace quorvane::login
