// The state of a login.
#include "ui/login_session.h"

namespace quorvane::ui {

// Ties a login to its advertiser, its poller and its relayed games. Start builds them in that
// order under `mu_`, and Withdraw takes them down from the poller on. The other operations fetch
// the host's pointer under the lock but call it after releasing it; this works because `host_` is
// set once and reset only in the destructor, when no caller may be left.
LoginSession::LoginSession(HostFactory newHost, service::Endpoints endpoints, Timings timings)
    : newHost_(std::move(newHost)), endpoints_(std::move(endpoints)), timings_(timings) {}

LoginSession::~LoginSession() {
  Withdraw();
  host_.reset();
}

Result<LoginSession::Started> LoginSession::Start(const LoginResult& login, const Config& config) {
  std::lock_guard lock(mu_);
  if (login_) return Started::kAlreadyLoggedIn;
  auto host = newHost_(login, games_);
  // Returning before `login_` is set leaves the session logged out, so Start can be tried again.
  if (!host) return std::unexpected(host.error());
  login_ = login;
  host_ = std::move(*host);
  // The settings apply before the first advertisement goes out.
  host_->SetNoBroadcast(config.NoBroadcast);
  host_->SetAllowLanJoins(config.AllowLanJoins);
  if (config.EnableLAN) host_->EnableLAN();
  poller_ = std::make_unique<feeds::Poller>(*host_, endpoints_, timings_);
  return Started::kYes;
}

std::optional<LoginResult> LoginSession::Login() const {
  std::lock_guard lock(mu_);
  return login_;
}

lan::Host* LoginSession::StartedHost() {
  std::lock_guard lock(mu_);
  return host_.get();
}

void LoginSession::ApplyConfig(const Config& config) {
  lan::Host* host = StartedHost();
  if (host == nullptr) return;
  host->SetNoBroadcast(config.NoBroadcast);
  host->SetAllowLanJoins(config.AllowLanJoins);
  // False makes no call, so a host with LAN already enabled is left as it is.
  if (config.EnableLAN) host->EnableLAN();
}

void LoginSession::ShowOnly(std::uint32_t uid) {
  if (lan::Host* host = StartedHost()) host->ShowOnly(uid);
}

std::optional<std::vector<lan::GameInfo>> LoginSession::ListGames() {
  lan::Host* host = StartedHost();
  if (host == nullptr) return std::nullopt;
  return host->ListGames();
}

void LoginSession::Withdraw() {
  // Moved out under the lock but destroyed after its release, so that other operations need not
  // wait for the poller's end.
  std::unique_ptr<feeds::Poller> poller;
  {
    std::lock_guard lock(mu_);
    if (withdrawn_) return;  // the LAN screen hears of it once
    withdrawn_ = true;
    poller = std::move(poller_);
  }
  poller.reset();  // no poll cycle advertises the games again
  if (lan::Host* host = StartedHost()) host->SetGames({});
  games_.CloseAll();
}

}  // namespace quorvane::ui
