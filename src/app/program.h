// The program's services, built once from the environment and handed down as references: the
// network (its addresses and HTTP clients), the third-party bot table, the login's state and the
// context of the UI's handlers. Nothing below reaches for a global instead.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

#include "api/ui_state.h"
#include "base/stop_signal.h"
#include "base/timings.h"
#include "desktop/notifier.h"
#include "login/login_session.h"
#include "net/http_client.h"
#include "service/endpoints.h"
#include "service/http_network.h"
#include "tables/server_tables.h"

namespace quorvane::app {

class Program {
 public:
  Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  api::UiContext& Ui() { return ui_; }
  login::LoginSession& Session() { return session_; }
  // A fatal error asked the program to end (UiContext::fatal).
  bool Failed() const { return failed_.load(); }
  // Fetches the third-party bots the web site publishes into the table; ends early on `stop`.
  void LoadThirdPartyBots(const StopSignal& stop);
  // Watched games are told on the desktop from now on, and a click on one shows it alone and
  // brings the page up by `bringUp` (the window to the front, or the page in the browser).
  // Without it (headless) a watched game is a log line only.
  void UseDesktop(std::function<void()> bringUp);

 private:
  Result<std::unique_ptr<lan::Host>> newHost(const login::LoginResult& login,
                                             session::SessionRegistry& games) const;
  login::LoginOptions loginOptions();
  // A watched game is listed: a log line, and a notice on the desktop where there is one.
  void tellWatched(const login::WatchedGame& game, const lan::GameInfo& record);

  const Timings timings_;
  const service::Endpoints endpoints_;
  const HttpClient pageClient_;  // the page waits for these answers
  const HttpClient postClient_;  // announcements and spoof checks, which nobody waits for
  const service::HttpNetwork pageNetwork_;
  const service::HttpNetwork postNetwork_;
  const tables::ServerTables& tables_;
  tables::ThirdPartyBots bots_;
  login::LoginSession session_;
  api::UiContext ui_;
  std::atomic<bool> failed_{false};
  std::mutex notifyMu_;
  std::function<void()> bringUp_;       // under notifyMu_; none: no desktop
  bool notifierLooked_ = false;         // under notifyMu_: the desktop is asked once
  std::unique_ptr<Notifier> notifier_;  // under notifyMu_; its clicks use the session
};

}  // namespace quorvane::app
