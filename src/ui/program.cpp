// The program's wiring.
#include "ui/program.h"

#include "feeds/third_party_bots.h"
#include "platform/stop_requests.h"
#include "session/session_registry.h"

namespace quorvane::ui {

// Connects the program's long-lived parts: the HTTP clients, the tables, the login session and the
// context the UI's handlers work with. A login makes the session call newHost, which equips the
// advertiser and has its joins kept in the session's own registry. The parts hold pointers and
// references to one another and the callbacks capture `this`, so the Program must stay where it is
// while they are in use.
Program::Program()
    : endpoints_(service::Endpoints::FromEnvironment()),
      pageClient_(timings_.uiRequestLimit),
      postClient_(timings_.accountPostLimit),
      posts_{endpoints_, &postClient_},
      tables_(tables::BuiltInTables()),
      bots_(tables_.thirdPartyBots),
      session_([this](const LoginResult& login,
                      session::SessionRegistry& games) { return newHost(login, games); },
               endpoints_, timings_),
      ui_{.endpoints = endpoints_,
          .configFolders = ConfigFolders::FromEnvironment(),
          .http = pageClient_,
          .bots = bots_,
          .tables = tables_,
          .session = session_} {
  ui_.fatal = [this](const std::string& reason) {
    // Set before the stop is requested, so that it already holds when the stop takes effect.
    failed_ = true;
    RequestStop(reason);
  };
}

Result<std::unique_ptr<lan::Host>> Program::newHost(const LoginResult& login,
                                                    session::SessionRegistry& games) const {
  lan::HostOptions options{.timings = timings_, .thirdPartyBots = &bots_, .accountPosts = posts_};
  options.onJoin = session::MakeJoinHandler(
      {.timings = timings_, .accountPosts = posts_, .ipRewrite = &tables_.ipRewrite}, games,
      login.Account());
  return lan::Host::NewHost(lan::kFirstJoinPort, static_cast<std::uint32_t>(login.war3Version),
                            std::move(options));
}

void Program::LoadThirdPartyBots(const StopSignal& stop) {
  // A separate client that knows the stop signal; the loaded bots go into the same table that the
  // advertiser and the page use.
  const HttpClient client(std::nullopt, &stop);
  feeds::LoadThirdPartyBots(bots_, client, endpoints_, stop, timings_);
}

}  // namespace quorvane::ui
