// The program's own UI context.
#include "ui/ui_state.h"

#include "session/session_registry.h"

namespace quorvane::ui {

namespace {
// The first port tried for the join listener; the advertisements carry the one bound. 7112 sits
// beside the game's own 6112, where a firewall rule for the game often already lets it through.
constexpr int kFirstJoinPort = 7112;
}

std::unique_ptr<UiContext> UiContext::ForProgram() {
  auto ui = std::make_unique<UiContext>();
  ui->endpoints = service::Endpoints::FromEnvironment();
  ui->configFolders = ConfigFolders::FromEnvironment();
  ui->newHost = [games = &ui->games](const LoginResult& r) {
    lan::HostOptions options;
    options.onJoin = session::MakeJoinHandler({}, *games);
    return lan::Host::NewHost(kFirstJoinPort, static_cast<std::uint32_t>(r.War3Version), r.Name,
                              r.SessionKey, std::move(options));
  };
  return ui;
}

}  // namespace quorvane::ui
