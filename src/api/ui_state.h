// What the UI's handlers share: the services the program built once (the network, the
// settings folders, the third-party bot table), the login's state, and the installation
// folders reported to the page.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "api/games_reply.h"
#include "base/clock.h"
#include "login/login_session.h"
#include "service/network.h"
#include "settings/config.h"
#include "settings/settings_store.h"
#include "tables/server_tables.h"
#include "wc3/installation.h"

namespace quorvane::api {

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

// A text one request leaves for the page and a later one shows: the settings file set aside.
class Notice {
 public:
  void Set(std::string text) {
    std::lock_guard lock(mu_);
    text_ = std::move(text);
  }
  std::optional<std::string> Get() const {
    std::lock_guard lock(mu_);
    return text_;
  }
  void Clear() {
    std::lock_guard lock(mu_);
    text_.reset();
  }

 private:
  mutable std::mutex mu_;
  std::optional<std::string> text_;
};

struct UiContext {
  settings::ConfigFolders configFolders;
  settings::SettingsStore settings{configFolders};  // every handler's view of the settings
  const service::Network& network;                  // every request the page triggers
  const tables::ThirdPartyBots& bots;               // the labels of the game list view
  const tables::ServerTables& tables;  // locations and the rules of the game list's tabs
  login::LoginSession& session;
  const Clock* clock = &SystemClock();  // the program's
  // Where to look for the game: the user's home folder and Wine prefix in the program.
  std::function<wc3::SearchContext()> wc3Context = wc3::SearchContext::ForUser;
  int lanPort = 6112;  // the game's: where the advertiser sends and the game listens
  ReportedFolders wc3Folders;
  wc3::SearchLog wc3Log;  // the page asks every few seconds: a search is logged when it changes
  Notice settingsNotice;  // why the settings file was set aside, once it was
  GamesReply gamesReply;  // the /games answer of the games shown now
  // An error the program cannot go on after (logged by the caller): the program wires it to
  // its normal shutdown, which withdraws the games and ends with status 1.
  std::function<void(const std::string& reason)> fatal = [](const std::string&) {};
  // The player's (or an installer's) request that the program end: the program wires it to its
  // normal shutdown, which withdraws the games and ends with status 0.
  std::function<void()> quit = [] {};
};

}  // namespace quorvane::api
