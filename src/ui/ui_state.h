// What the UI's handlers share: the service addresses and clients, the settings folders, and
// the state a login creates (guarded by `mu`, which is never held during a network request).
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>

#include "feeds/poller.h"
#include "lan/host.h"
#include "platform/http_client.h"
#include "platform/timings.h"
#include "service/endpoints.h"
#include "session/session_registry.h"
#include "ui/config.h"
#include "wc3/installation.h"

namespace quorvane::ui {

struct LoginResult {
  std::string Name;
  std::int64_t SessionKey = 0;
  std::int64_t War3Version = 0;
  std::string Error;
};

// Creates the advertiser of a successful login; the program's joins go to the session proxy.
using HostFactory = std::function<Result<std::unique_ptr<lan::Host>>(const LoginResult&)>;

// The installation folders this program detected and reported to the page (the installation
// and its backup): the only folders the API backs up or starts a game from.
class ReportedFolders {
 public:
  void Add(const std::string& folder) {
    std::lock_guard lock(mu_);
    folders_.insert(folder);
  }
  bool Contains(const std::string& folder) const {
    std::lock_guard lock(mu_);
    return folders_.count(folder) != 0;
  }

 private:
  mutable std::mutex mu_;
  std::set<std::string> folders_;
};

struct UiContext {
  service::Endpoints endpoints;
  const HttpClient* http = &SharedHttpClient();  // every request the UI triggers: 5 s limit
  ConfigFolders configFolders;
  HostFactory newHost;
  Timings timings;  // of the poller a login starts
  // Where to look for the game: the user's home folder and Wine prefix in the program.
  std::function<wc3::SearchContext()> wc3Context = wc3::SearchContext::ForUser;
  ReportedFolders wc3Folders;

  // The relayed games; declared before `host`, whose joins it takes in, so that it outlives it.
  session::SessionRegistry games;

  std::mutex mu;
  std::optional<LoginResult> loginResult;
  std::unique_ptr<lan::Host> host;
  std::unique_ptr<feeds::Poller> poller;  // declared after `host`: stopped before it goes

  // The program's own context: services from the environment, joins to the session proxy.
  static std::unique_ptr<UiContext> ForProgram();
};

}  // namespace quorvane::ui
