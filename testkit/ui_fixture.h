// A UI server on loopback wired to the fake services (over HTTP, or in memory), a temporary
// settings folder and an advertiser whose datagrams are recorded instead of sent.
#pragma once

#include <httplib.h>

#include <filesystem>

#include "base/hex.h"
#include "crypto/random.h"
#include "page/ui_server.h"
#include "session/session_registry.h"
#include "simnet/fake_services.h"
#include "simnet/game_host.h"
#include "simnet/records.h"
#include "testkit/datagrams.h"
#include "testkit/fake_network.h"
#include "testkit/http_services.h"
#include "testkit/waits.h"

namespace quorvane::testkit {

class UiFixture {
 public:
  // Where the page's requests and the poller's go: the fake services over HTTP on loopback, or
  // `fakeNetwork` for tests of what the program makes of the answers.
  enum class Services { kOverHttp, kInMemory };

  explicit UiFixture(Duration requestLimit = http_server::HeadGuard::kDefaultLimit,
                     Services services = Services::kOverHttp)
      : inMemory_(services == Services::kInMemory),
        server(ui, requestLimit),
        folder_(std::filesystem::temp_directory_path() / ("quorvane-ui-" + unique())) {
    ui.configFolders = settings::ConfigFolders{(folder_ / "user/tolvanet/quorvane").string(),
                                               (folder_ / "system/tolvanet/quorvane").string()};
    ui.fatal = [this](const std::string&) { ++fatalErrors; };
    bots.Store("");  // as if the published list had been fetched
    url = *server.Start();
  }
  ~UiFixture() {
    server.Stop();
    std::filesystem::remove_all(folder_);
  }

  // Requests as the page makes them: with the launch key's header, unless `headers` names one.
  httplib::Result Post(const std::string& path, const httplib::Params& form,
                       const httplib::Headers& headers = {}) {
    httplib::Client c(url);
    return c.Post(path, WithKey(headers), form);
  }
  httplib::Result Get(const std::string& path, const httplib::Headers& headers = {}) {
    httplib::Client c(url);
    return c.Get(path, WithKey(headers));
  }
  // Lists `spec` as the network's one game, logs in, and joins it as the local game does: the
  // local game's end of the join, or none when the game never got advertised.
  std::unique_ptr<simnet::FakeLocalClient> LoginAndJoin(const simnet::RecordSpec& spec) {
    services.Set("/tolvalink/list.php",
                 simnet::FakeReply{.body = EncodeHexLower(simnet::BuildRecord(spec))});
    services.Set("/corv-login",
                 simnet::FakeReply{.body = R"({"name":"P","session_key":5,"war3version":26})"});
    Post("/login", {});
    std::uint32_t uid = 0;
    bool listed = testkit::Eventually([&] {
      auto games = session.ListGames();
      if (games && games->size() == 1) uid = games->front().uid;
      return uid != 0 && host.load()->ServerPort() != 0;
    });
    if (!listed) return nullptr;
    auto conn = TcpConnection::Connect(Ipv4::Loopback(), host.load()->ServerPort(),
                                       std::chrono::seconds(2));
    if (!conn) return nullptr;
    auto local = std::make_unique<simnet::FakeLocalClient>(std::move(*conn));
    local->Send(simnet::ReqJoinPacket({uid, spec.entryKey, 6112, "Player"}));
    return local;
  }

  httplib::Headers WithKey(httplib::Headers headers) const {
    if (headers.count(page::kKeyHeader) == 0) headers.emplace(page::kKeyHeader, server.Key());
    return headers;
  }

  simnet::FakeServices services;
  testkit::RecordingSender sender;
  testkit::HttpServices http{services, std::chrono::seconds(2)};
  testkit::FakeNetwork fakeNetwork;

 private:
  const bool inMemory_;
  const service::Network& chosen() const {
    return inMemory_ ? static_cast<const service::Network&>(fakeNetwork) : http.network;
  }

 public:
  tables::ThirdPartyBots bots{tables::BuiltInTables().thirdPartyBots};
  std::atomic<int> hostsCreated{0};
  std::atomic<lan::Host*> host{nullptr};  // the advertiser of the login, once there is one
  std::atomic<bool> hostsFail{false};     // the advertiser cannot start
  std::atomic<int> fatalErrors{0};
  // Off unless a test asks: the recorded datagrams then follow the test's steps alone.
  Duration readvertiseInterval = std::chrono::hours(1);
  std::mutex toldMu;
  std::vector<login::WatchedGame> toldWatched;  // under toldMu: the watched games the login told of
  std::vector<login::WatchedGame> ToldWatched() {
    std::lock_guard lock(toldMu);
    return toldWatched;
  }
  login::LoginSession session{
      [this](const login::LoginResult& r, session::SessionRegistry& games) {
        return newHost(r, games);
      },
      chosen(), Timings{.pollCycle = std::chrono::milliseconds(50)},
      login::LoginOptions{
          .pings = {.probe = loopbackProbe},
          .onWatched = [this](const login::WatchedGame& game, const lan::GameInfo&) {
            std::lock_guard lock(toldMu);
            toldWatched.push_back(game);
          }}};
  api::UiContext ui{
      .network = chosen(), .bots = bots, .tables = tables::BuiltInTables(), .session = session};
  page::UiServer server;
  std::string url;

 private:
  // Joins become relayed games, as in the program.
  Result<std::unique_ptr<lan::Host>> newHost(const login::LoginResult& r,
                                             session::SessionRegistry& games) {
    if (hostsFail) return Fail("no UDP socket could be opened");
    lan::HostOptions o;
    o.onJoin = session::MakeJoinHandler({.ipRewrite = &tables::BuiltInTables().ipRewrite}, games,
                                        r.Account());
    o.sender = &sender;
    o.localAddresses = [] { return std::vector<Ipv4>{Ipv4::Loopback()}; };
    o.thirdPartyBots = &bots;
    o.timings.readvertiseInterval = readvertiseInterval;
    ++hostsCreated;
    auto made = lan::Host::NewHost(0, static_cast<std::uint32_t>(r.war3Version), std::move(o));
    if (made) host = made->get();
    return made;
  }
  // The records' servers are made up: a test measures only what listens on this machine.
  static Result<Duration> loopbackProbe(const ping::Server& server, Duration limit) {
    if (!IsLoopback(server.connectTo)) return Fail("a test probes loopback only");
    return ping::TcpHandshake(server, limit);
  }
  static std::string unique() {
    static std::atomic<int> n{0};
    return RandomHex(4).value() + "-" + std::to_string(n++);
  }
  std::filesystem::path folder_;
};

}  // namespace quorvane::testkit
