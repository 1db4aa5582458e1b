// The program's wiring.
#include "app/program.h"

#include "api/game_list.h"
#include "api/watch_handlers.h"
#include "base/log.h"
#include "desktop/stop_requests.h"
#include "feeds/third_party_bots.h"
#include "session/session_registry.h"

namespace quorvane::app {

using api::TabOf;
using api::WatchNotice;
using api::WatchWords;
using login::LoginOptions;
using login::LoginResult;
using login::WatchedGame;
using settings::ConfigFolders;

// Members are built in the order the header declares them, so session_ can already use the tables,
// timings and networks when loginOptions() runs here. The callbacks keep `this`, which holds
// because a Program can't be copied.
Program::Program()
    : endpoints_(service::Endpoints::FromEnvironment()),
      pageClient_(timings_.uiRequestLimit),
      postClient_(timings_.accountPostLimit),
      pageNetwork_(endpoints_, pageClient_),
      postNetwork_(endpoints_, postClient_),
      tables_(tables::BuiltInTables()),
      bots_(tables_.thirdPartyBots),
      session_([this](const LoginResult& login,
                      session::SessionRegistry& games) { return newHost(login, games); },
               pageNetwork_, timings_, loginOptions()),
      ui_{.configFolders = ConfigFolders::FromEnvironment(),
          .network = pageNetwork_,
          .bots = bots_,
          .tables = tables_,
          .session = session_} {
  // failed_ is set before the stop is requested: the main thread wakes on that request and then
  // reads Failed() for exit status 1. A plain quit leaves it false, for 0.
  ui_.fatal = [this](const std::string& reason) {
    failed_ = true;
    RequestStop(reason);
  };
  ui_.quit = [] { RequestStop("a request to quit"); };
}

// The options point into this Program's members, so a host must not outlive it.
Result<std::unique_ptr<lan::Host>> Program::newHost(const LoginResult& login,
                                                    session::SessionRegistry& games) const {
  lan::HostOptions options{.timings = timings_,
                           .thirdPartyBots = &bots_,
                           .networkServers = &tables_.tolvaMap,
                           .network = &postNetwork_};
  // The join handler is bound to the account of this login, so each new host gets its own.
  options.onJoin = session::MakeJoinHandler(
      {.timings = timings_, .network = &postNetwork_, .ipRewrite = &tables_.ipRewrite}, games,
      login.Account());
  return lan::Host::NewHost(lan::kFirstJoinPort, static_cast<std::uint32_t>(login.war3Version),
                            std::move(options));
}

LoginOptions Program::loginOptions() {
  return LoginOptions{.ipRewrite = &tables_.ipRewrite,
                      .pings = {.limits = {.interest = timings_.detailsInterest}},
                      .onWatched = [this](const WatchedGame& game, const lan::GameInfo& record) {
                        tellWatched(game, record);
                      }};
}

void Program::UseDesktop(std::function<void()> bringUp) {
  std::lock_guard lock(notifyMu_);
  bringUp_ = std::move(bringUp);
}

// The log line comes before the checks below, so it is written without a desktop too.
void Program::tellWatched(const WatchedGame& game, const lan::GameInfo& record) {
  auto details = session_.AppGames();
  WatchWords words = WatchNotice(game, TabOf(record, details.get(), bots_, tables_));
  Log("[watch] {}: {}", words.title, words.body);
  std::lock_guard lock(notifyMu_);
  if (!bringUp_) return;
  // exchange returns the old value: the first call sees false and looks, later ones see true and
  // skip, even when the first found no notifier.
  if (!std::exchange(notifierLooked_, true)) notifier_ = DesktopNotifier();
  if (!notifier_) return;
  // Name and host are copied, since the click can come long after `game` is gone.
  notifier_->Notify({words.title, words.body}, [this, name = game.gamename, host = game.host] {
    if (!session_.ShowOnlyGame(name, host)) Log("[watch] {} is no longer listed", name);
    std::function<void()> bringUp;
    {
      // Copied under the lock but called after it, so a slow window or browser doesn't hold up
      // tellWatched or UseDesktop.
      std::lock_guard lock(notifyMu_);
      bringUp = bringUp_;
    }
    bringUp();
  });
}

// Runs on the caller's thread, which must be stopped and joined before this Program is destroyed:
// it uses bots_ and session_.
void Program::LoadThirdPartyBots(const StopSignal& stop) {
  feeds::LoadThirdPartyBots(
      bots_, pageNetwork_, stop, timings_,
      [this](const feeds::FeedHealth& health) { session_.ToldBotList(health); });
}

}  // namespace quorvane::app
