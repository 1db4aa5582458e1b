// The state of a login.
#include "login/login_session.h"

namespace quorvane::ui {

// Declared in the order of need: the games outlive the advertiser whose joins they take in,
// and the advertiser the poller that feeds it.
struct LoginSession::Live {
  explicit Live(LoginResult l) : login(std::move(l)) {}
  ~Live() { Withdraw(); }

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

  // How the poller's last cycle went.
  void Told(const std::optional<std::string>& failure) {
    std::lock_guard lock(healthMu);
    health.ok = !failure;
    health.reason = failure.value_or("");
    if (!failure) {
      health.since = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    }
  }
  NetworkHealth Health() {
    std::lock_guard lock(healthMu);
    return health;
  }

  const LoginResult login;
  session::SessionRegistry games;
  std::unique_ptr<lan::Host> host;
  AppGamesCache appGames;  // filled by the poller
  std::mutex healthMu;
  NetworkHealth health;  // guarded by healthMu, told by the poller
  std::mutex mu;         // the poller's handover
  std::unique_ptr<feeds::Poller> poller;
};

LoginSession::LoginSession(HostFactory newHost, const service::Network& network, Timings timings)
    : newHost_(std::move(newHost)), network_(network), timings_(timings) {}

LoginSession::~LoginSession() { Withdraw(); }

Result<LoginSession::Started> LoginSession::Start(const LoginResult& login, const Config& config) {
  std::lock_guard lock(mu_);
  if (ending_) return Fail("Quorvane is ending");
  if (live_) return Started::kAlreadyLoggedIn;
  auto live = std::make_shared<Live>(login);
  auto host = newHost_(login, live->games);
  if (!host) return std::unexpected(host.error());
  live->host = std::move(*host);
  // The settings apply before the first advertisement goes out.
  live->host->SetNoBroadcast(config.noBroadcast);
  live->host->SetAllowLanJoins(config.allowLanJoins);
  if (config.enableLan) live->host->EnableLAN(live->login.Account());
  live->poller = std::make_unique<feeds::Poller>(
      *live->host, network_, timings_,
      [cache = &live->appGames](const std::string& body) { cache->Update(body); },
      [l = live.get()](const std::optional<std::string>& failure) { l->Told(failure); });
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

LoginState LoginSession::State() {
  auto live = current();
  if (!live) return {};
  return LoginState{live->login.name, live->host->CurrentStatus(), live->Health()};
}

void LoginSession::ApplyConfig(const Config& config) {
  auto live = current();
  if (!live) return;
  live->host->SetNoBroadcast(config.noBroadcast);
  live->host->SetAllowLanJoins(config.allowLanJoins);
  if (config.enableLan) live->host->EnableLAN(live->login.Account());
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

}  // namespace quorvane::ui
