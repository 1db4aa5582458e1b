// The watches and the servers' round trips, over the page's server against the fake services.
#include <gtest/gtest.h>

#include "api/watch_handlers.h"
#include "base/hex.h"
#include "testkit/log_capture.h"
#include "testkit/ui_fixture.h"

namespace quorvane::api {

using login::kMaxNoticesAtOnce;
using login::WatchedGame;
using settings::ReadConfig;
using testkit::UiFixture;
namespace {

using simnet::FakeReply;

nlohmann::json Json(const httplib::Result& reply) {
  return reply ? nlohmann::json::parse(reply->body, nullptr, false) : nlohmann::json();
}

void ListAndLogIn(UiFixture& f, const std::vector<simnet::RecordSpec>& specs) {
  std::string body;
  for (const auto& spec : specs) body += EncodeHexLower(simnet::BuildRecord(spec)) + "\n";
  f.services.Set("/tolvalink/list.php", FakeReply{.body = body});
  f.services.Set("/corv-login",
                 FakeReply{.body = R"({"name":"P","session_key":1,"war3version":30})"});
  f.Post("/login", {});
}

// Watches are kept in the settings file (a later start reads them), once each whatever the case;
// what is no watch is refused with a reason.
TEST(Watches, AreKeptOnceEachAndRefusedWhenTheyAreNoWatch) {
  UiFixture f;
  EXPECT_EQ(Json(f.Post("/watches", {}))["watches"], nlohmann::json::array());
  EXPECT_EQ(Json(f.Post("/watch", {{"pattern", " Island Defense "}}))["watches"],
            (nlohmann::json{"Island Defense"}));
  EXPECT_EQ(Json(f.Post("/watch", {{"pattern", "island defense"}}))["watches"],
            (nlohmann::json{"Island Defense"}));
  EXPECT_EQ(Json(f.Post("/watch", {{"pattern", "dota"}}))["watches"],
            (nlohmann::json{"Island Defense", "dota"}));
  for (const std::string& bad : {std::string(""), std::string("   "), std::string(65, 'x')}) {
    EXPECT_EQ(Json(f.Post("/watch", {{"pattern", bad}}))["error"],
              "A watch is a map or a word of a game's name, of at most 64 characters.");
  }
  EXPECT_EQ(f.Get("/watch")->status, 405);  // it acts: POST only
  // What a new start reads.
  EXPECT_EQ(ReadConfig(f.ui.configFolders).watches,
            (std::vector<std::string>{"Island Defense", "dota"}));
  EXPECT_EQ(Json(f.Post("/unwatch", {{"pattern", "ISLAND DEFENSE"}}))["watches"],
            (nlohmann::json{"dota"}));
  EXPECT_EQ(ReadConfig(f.ui.configFolders).watches, (std::vector<std::string>{"dota"}));
}

// A watched game is in the state within a cycle of its listing and is told of once; a game
// listed when the watch is added is in the state but not told of.
TEST(Watches, AWatchedGameIsInTheStateAndToldOfOnce) {
  UiFixture f;
  simnet::RecordSpec legion, island;
  legion.name = "Legion TD #3";
  island.name = "ID #7";
  island.encodedStat = simnet::EncodeStatString(simnet::StatStringFor("Maps\\Island Defense.w3x"));
  island.hostCounter = 0x01000003;
  ListAndLogIn(f, {legion});
  ASSERT_TRUE(testkit::Eventually([&] {
    auto games = f.session.ListGames();
    return games && games->size() == 1;
  }));
  f.Post("/watch", {{"pattern", "legion"}});
  f.Post("/watch", {{"pattern", "island defense"}});
  auto watched = [&] { return Json(f.Post("/state", {}))["watched"]; };
  ASSERT_TRUE(testkit::Eventually([&] { return watched().size() == 1; }));
  EXPECT_EQ(watched()[0]["gamename"], "Legion TD #3");
  ListAndLogIn(f, {legion, island});
  ASSERT_TRUE(testkit::Eventually([&] { return watched().size() == 2; }));
  auto state = watched();
  EXPECT_EQ(state[1]["gamename"], "ID #7");
  EXPECT_EQ(state[1]["map"], "Island Defense");  // the map's name, as the list shows it
  EXPECT_TRUE(state[1]["uid"].is_number());
  EXPECT_GT(state[1]["since"].get<std::int64_t>(), 1'700'000'000);
  // Cycles go by: the game stays told of once.
  size_t asked = f.services.RequestsTo("/tolvalink/list.php").size();
  ASSERT_TRUE(f.services.WaitForRequests("/tolvalink/list.php", asked + 3));
  auto told = f.ToldWatched();
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].gamename, "ID #7");
  EXPECT_EQ(told[0].watch, "island defense");
}

// A watch that many games match at once tells of a few; the page lists them all, and the log
// says how many more there are.
TEST(Watches, ManyGamesAtOnceAreAFewNoticesAndOneLine) {
  UiFixture f;
  LogCapture log;
  f.Post("/watch", {{"pattern", "league"}});
  std::vector<simnet::RecordSpec> specs(6);
  for (size_t i = 0; i < specs.size(); ++i) {
    specs[i].name = "League #" + std::to_string(i);
    specs[i].hostCounter = 0x01000002 + static_cast<std::uint32_t>(i);
  }
  ListAndLogIn(f, specs);
  ASSERT_TRUE(
      testkit::Eventually([&] { return Json(f.Post("/state", {}))["watched"].size() == 6; }));
  ASSERT_TRUE(testkit::Eventually(
      [&] { return log.Contains("[watch] 4 watched games are hosted at once"); }));
  EXPECT_EQ(f.ToldWatched().size(), kMaxNoticesAtOnce - 1);
}

// The notice names what the player watched for as the list shows it, then the game.
TEST(Watches, TheNoticeNamesTheWatchAndTheGame) {
  WatchedGame game{.gamename = "Island Defense #7",
                   .map = "Island Defense",
                   .watch = "island",
                   .slotsTaken = 3,
                   .slotsTotal = 10};
  auto words = WatchNotice(game, "Public");
  EXPECT_EQ(words.title + ": " + words.body,
            "Island Defense is hosted: Island Defense #7, 3/10 \u2014 Public");
  game.watch = "#7";  // a word of the name alone
  words = WatchNotice(game, "");
  EXPECT_EQ(words.title + ": " + words.body, "#7 is hosted: Island Defense #7, 3/10");
}

// A page that asks for the games gets each listed server's round trip; a server where nothing
// answers is there without one.
TEST(Servers, EachListedServerGetsItsRoundTripWhileAPageAsks) {
  UiFixture f;
  auto listener = TcpListener::Listen(0, Ipv4::Loopback());
  ASSERT_TRUE(listener);
  simnet::RecordSpec here, nowhere;
  here.address = Ipv4::Loopback();
  here.port = static_cast<std::uint16_t>((*listener)->Port());
  here.name = "here";
  nowhere.name = "nowhere";
  nowhere.hostCounter = 0x01000003;
  ListAndLogIn(f, {here, nowhere});
  ASSERT_TRUE(testkit::Eventually([&] {
    auto games = f.session.ListGames();
    return games && games->size() == 2;
  }));
  EXPECT_EQ(Json(f.Post("/servers", {})), nlohmann::json::array());  // no page has asked
  nlohmann::json servers;
  ASSERT_TRUE(testkit::Eventually([&] {
    f.Post("/games", {});
    servers = Json(f.Post("/servers", {}));
    return servers.size() == 2;
  }));
  std::map<std::string, nlohmann::json> byIp;
  for (const auto& s : servers) byIp[s["ip"]] = s;
  EXPECT_TRUE(byIp["127.0.0.1"]["ping_ms"].is_number());
  EXPECT_TRUE(byIp["198.51.100.7"]["ping_ms"].is_null());
  auto now = std::chrono::duration_cast<std::chrono::seconds>(
                 std::chrono::system_clock::now().time_since_epoch())
                 .count();
  EXPECT_NEAR(byIp["127.0.0.1"]["measured"].get<double>(), static_cast<double>(now), 5.0);
}

}  // namespace
}  // namespace quorvane::api
