// The program's services, built once from the environment and handed down as references: the
// network (its addresses and HTTP clients), the third-party bot table, the login's state and the
// context of the UI's handlers. Nothing below reaches for a global instead.
#pragma once

#include <atomic>

#include "api/ui_state.h"
#include "base/stop_signal.h"
#include "base/timings.h"
#include "login/login_session.h"
#include "net/http_client.h"
#include "service/endpoints.h"
#include "service/http_network.h"
#include "tables/server_tables.h"

namespace quorvane::ui {

class Program {
 public:
  Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  UiContext& Ui() { return ui_; }
  LoginSession& Session() { return session_; }
  // A fatal error asked the program to end (UiContext::fatal).
  bool Failed() const { return failed_.load(); }
  // Fetches the third-party bots the web site publishes into the table; ends early on `stop`.
  void LoadThirdPartyBots(const StopSignal& stop);

 private:
  Result<std::unique_ptr<lan::Host>> newHost(const LoginResult& login,
                                             session::SessionRegistry& games) const;

  const Timings timings_;
  const service::Endpoints endpoints_;
  const HttpClient pageClient_;  // the page waits for these answers
  const HttpClient postClient_;  // announcements and spoof checks, which nobody waits for
  const service::HttpNetwork pageNetwork_;
  const service::HttpNetwork postNetwork_;
  const tables::ServerTables& tables_;
  tables::ThirdPartyBots bots_;
  LoginSession session_;
  UiContext ui_;
  std::atomic<bool> failed_{false};
};

}  // namespace quorvane::ui
