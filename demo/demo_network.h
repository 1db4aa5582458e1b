// The demo network: everything the client talks to, served on loopback by one program. One HTTP
// port answers for the four service hosts (accounts, both game lists, game-info, the third-party
// bot list, version, message of the day, announcements and spoof checks); some of the listed
// games have a real game host behind them that lets a player in, shows a lobby and plays a
// short game, with GProxy++ on the network's own games. Two more routes serve a demo or a test:
// "/demo/status" (JSON) and "/demo/cut" (POST game=NAME: breaks the host's link to the player).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "base/stop_signal.h"
#include "demo/demo_games.h"
#include "lan/game_version.h"
#include "service/endpoints.h"
#include "simnet/fake_services.h"
#include "simnet/game_host.h"

namespace quorvane::demo {

struct DemoOptions {
  std::uint32_t seed = 1;
  std::chrono::milliseconds turnover{3000};         // how often the game list changes
  simnet::LobbyScript game;                         // how the hosted games play
  std::int64_t war3Version = lan::kLanGameVersion;  // what the logins return
  int port = 0;                                     // of the services; 0: one the system picks
  std::function<void(const std::string&)> log = [](const std::string&) {};
};

// The account name the demo refuses, to show what a failed login looks like.
inline constexpr const char* kBannedName = "banned";

class DemoNetwork {
 public:
  explicit DemoNetwork(DemoOptions options);
  ~DemoNetwork();
  DemoNetwork(const DemoNetwork&) = delete;
  DemoNetwork& operator=(const DemoNetwork&) = delete;

  std::string Url() const { return web_->Url(); }
  service::Endpoints Endpoints() const { return web_->Endpoints(); }

 private:
  struct Hosted {
    DemoGame game;
    std::unique_ptr<simnet::ScriptedGameHost> host;
    bool listed = true;  // still in the lobby lists; false once a player is in
  };

  void serve();
  void turnOver();
  void hostGame(DemoGame game);
  std::optional<std::uint32_t> admit(const DemoGame& game, const simnet::JoinRequest& join);

  simnet::FakeReply login(const simnet::FakeRequest& request);
  simnet::FakeReply signup(const simnet::FakeRequest& request);
  simnet::FakeReply counted(int& counter);
  std::string textList();
  std::string jsonList();
  std::string appGames();
  std::string slots(const std::string& query);
  std::string status();
  simnet::FakeReply cut(const simnet::FakeRequest& request);
  std::vector<DemoGame> listedLocked() const;

  DemoOptions options_;
  std::mutex sessionsMu_;  // taken alone: the hosts ask it while they hold their own locks
  std::map<std::string, std::int64_t> sessions_;  // account name -> session key
  std::mt19937 keys_;
  std::mutex mu_;
  GameCatalogue catalogue_;
  std::vector<DemoGame> shown_;             // the games without a host
  std::map<std::uint32_t, Hosted> hosted_;  // by game id
  int spoofChecks_ = 0;
  int announces_ = 0;
  StopSignal stop_;
  std::thread turnover_;
  std::unique_ptr<simnet::FakeServices> web_;
};

}  // namespace quorvane::demo
