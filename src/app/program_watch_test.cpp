// A watched game told on the desktop, through the program as it is wired: the fake services
// list it, a private session bus carries the notice to a fake notification service, and the
// player's click on it shows the game alone and brings the page up.
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <thread>

#include "app/program.h"
#include "base/hex.h"
#include "base/stop_signal.h"
#include "page/ui_server.h"
#include "simnet/fake_services.h"
#include "simnet/records.h"
#include "testkit/environment.h"
#include "testkit/fake_notifications.h"
#include "testkit/scratch_folder.h"
#include "testkit/waits.h"

namespace quorvane::app {

using page::kKeyHeader;
using page::UiServer;
namespace {

// The environment the program reads at its start, for this test alone.
struct Environment {
  explicit Environment(std::vector<std::pair<std::string, std::string>> set) {
    for (auto& [name, value] : set) {
      const char* old = std::getenv(name.c_str());
      kept.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
      testkit::SetEnv(name, value);
    }
  }
  ~Environment() {
    for (auto& [name, value] : kept) testkit::SetEnv(name, value);
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> kept;
};

TEST(ProgramWatches, AWatchedGameIsANoticeWhoseClickShowsItAlone) {
  testkit::FakeNotificationService desktop;
  if (!desktop.Failure().empty()) GTEST_SKIP() << desktop.Failure();
  simnet::FakeServices services;
  testkit::ScratchFolder config("program-watch");
  Environment env({{"DBUS_SESSION_BUS_ADDRESS", desktop.Address()},
                   {"XDG_CONFIG_HOME", config.String()},
                   {"QUORVANE_WEB_URL", services.Url()},
                   {"QUORVANE_ACCOUNT_URL", services.Url()},
                   {"QUORVANE_ACCOUNT_FALLBACK_URL", services.Url()},
                   {"QUORVANE_GAMEINFO_URL", services.Url()}});
  simnet::RecordSpec island;
  island.name = "ID #7";
  island.address = Ipv4{{127, 0, 0, 1}};
  island.encodedStat = simnet::EncodeStatString(simnet::StatStringFor("Maps\\Island Defense.w3x"));
  services.Set("/tolvalink/list.php",
               simnet::FakeReply{.body = EncodeHexLower(simnet::BuildRecord(island))});
  services.Set("/corv-login",
               simnet::FakeReply{.body = R"({"name":"P","session_key":1,"war3version":30})"});
  services.Set("/tolvalink/quorvane_thirdpartymap.php",
               simnet::FakeReply{.body = "203.0.113.250 Test-Bot\n"});
  Program program;
  StopSignal stopBots;
  std::thread bots([&] { program.LoadThirdPartyBots(stopBots); });
  std::atomic<int> broughtUp{0};
  program.UseDesktop([&] { ++broughtUp; });
  UiServer server(program.Ui());
  auto url = server.Start();
  ASSERT_TRUE(url);
  httplib::Client page(*url);
  httplib::Headers key{{kKeyHeader, server.Key()}};
  ASSERT_TRUE(page.Post("/watch", key, httplib::Params{{"pattern", "island defense"}}));
  ASSERT_TRUE(page.Post("/login", key, httplib::Params{{"username", "P"}, {"password", "x"}}));
  ASSERT_TRUE(desktop.WaitForNotices(1, std::chrono::seconds(10)));
  auto notice = desktop.Notices()[0];
  EXPECT_EQ(notice.summary, "Island Defense is hosted");
  EXPECT_EQ(notice.body, "ID #7, 2/12");  // no tab: 127.0.0.1 is no server of the network's
  desktop.Click(notice.id);
  ASSERT_TRUE(testkit::Eventually([&] { return broughtUp == 1; }));
  EXPECT_EQ(program.Session().State().lan.showOnly, "ID #7");
  server.Stop();
  program.Session().Withdraw();
  stopBots.Stop();
  bots.join();
}

}  // namespace
}  // namespace quorvane::app
