#include "api/game_list.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "base/hex.h"
#include "simnet/records.h"
#include "testkit/ui_fixture.h"
#include "testkit/waits.h"

namespace quorvane::api {

using login::AppGame;
using login::ParseAppGames;
using testkit::UiFixture;
namespace {

using simnet::FakeReply;

lan::GameInfo Game(const std::string& name, const std::string& ip, const std::string& extra = "") {
  lan::GameInfo g;
  g.gamename = name;
  g.remoteAddr = *Ipv4::Parse(ip);
  g.extra = extra;
  return g;
}

std::string FirstWithLabel(const std::string& label) {
  for (const auto& [ip, l] : tables::BuiltInTables().tolvaMap) {
    if (l == label) return ip;
  }
  return "";
}

TEST(GameList, CategoryRulesInOrder) {
  tables::ThirdPartyBots bots(
      tables::AddressTable{{"203.0.113.20", "MMH-Euro"}, {"203.0.113.30", "KST\r"}});
  std::string montreal = FirstWithLabel("Montreal"), france = FirstWithLabel("France");
  std::map<std::string, AppGame> app{{"bot99", AppGame{.id = 5, .botId = 99, .name = "bot99"}},
                                     {"bot100", AppGame{.botId = 100, .name = "bot100"}}};
  struct Case {
    lan::GameInfo game;
    const char* tab;
    std::string location;
  };
  std::vector<Case> cases = {
      {Game("bot99", "192.0.2.200"), "autohost", ""},
      {Game("bot100", montreal), "public", ""},
      {Game("mtl", montreal, "no notes"), "autohost", "Montreal"},
      {Game("mtl-hosted", montreal, "Hosting by a player"), "public", "Montreal"},
      {Game("fr", france, "nothing"), "public", "France"},
      {Game("mmh", "203.0.113.20"), "public", "MMH-Euro"},
      {Game("kst", "203.0.113.30"), "others", "KST\r"},
      {Game("free", "192.0.2.201", "a player's bot"), "unmoderated", "a player's bot"},
      {Game("nothing", "192.0.2.202"), "none", ""},
  };
  for (const Case& c : cases) {
    WebGamelist list = BuildGamelist({c.game}, &app, bots, tables::BuiltInTables());
    std::map<std::string, std::vector<WebGame>*> tabs{{"public", &list.publicGames},
                                                      {"autohost", &list.autohost},
                                                      {"others", &list.others},
                                                      {"unmoderated", &list.unmoderated}};
    int listed = 0;
    for (auto& [name, rows] : tabs) {
      if (rows->empty()) continue;
      ++listed;
      EXPECT_EQ(name, c.tab) << c.game.gamename;
      EXPECT_EQ(rows->at(0).location, c.location) << c.game.gamename;
    }
    EXPECT_EQ(listed, std::string(c.tab) == "none" ? 0 : 1) << c.game.gamename;
  }
}

TEST(GameList, PublicAndAutohostSortByTheirKeys) {
  tables::ThirdPartyBots bots(tables::AddressTable{{"203.0.113.20", "MMH-Euro"}});
  std::string montreal = FirstWithLabel("Montreal");
  std::map<std::string, AppGame> app{{"b200", AppGame{.botId = 200, .name = "b200"}},
                                     {"b1000", AppGame{.botId = 1000, .name = "b1000"}},
                                     {"y", AppGame{.botId = 3, .name = "y"}}};
  auto list = BuildGamelist({Game("zz", "203.0.113.20"), Game("b200", "192.0.2.1"),
                             Game("b1000", "192.0.2.1"), Game("m", montreal), Game("y", montreal)},
                            &app, bots, tables::BuiltInTables());
  std::vector<std::string> order;
  for (auto& w : list.publicGames) order.push_back(w.Order());
  EXPECT_EQ(order, (std::vector<std::string>{"a-1000-b1000", "a-200-b200", "z-MMH-Euro-zz"}));
  order.clear();
  for (auto& w : list.autohost) order.push_back(w.Order());
  EXPECT_EQ(order, (std::vector<std::string>{"y-y", "z-Montreal-m"}));
}

// However many pages poll, the answer is built once for what it shows.
TEST(GameList, TheAnswerIsBuiltOncePerChange) {
  GamesReply reply;
  int builds = 0;
  auto build = [&](const std::string& body) {
    return [&builds, body] {
      ++builds;
      return body;
    };
  };
  auto details = std::make_shared<const login::AppGames>();
  GamesReply::Key key{{1, 7}, details, true};
  auto first = reply.For(key, build("[1]"));
  for (int page = 0; page < 8; ++page) EXPECT_EQ(reply.For(key, build("[2]")), first);
  EXPECT_EQ(builds, 1);
  GamesReply::Key changed{{1, 8}, details, true};
  auto same = reply.For(changed, build("[1]"));  // built again, to the same bytes
  EXPECT_EQ(same->etag, first->etag);
  auto other = reply.For(GamesReply::Key{{1, 8}, std::make_shared<const login::AppGames>(), true},
                         build("[3]"));
  EXPECT_NE(other->etag, first->etag);
  EXPECT_EQ(builds, 3);
}

TEST(GameList, OverHttp) {
  UiFixture f;
  EXPECT_EQ(f.Post("/games", {})->body,
            R"({"publicGames":[],"autohostGames":[],"otherGames":[],"unmoderatedGames":[]})");
  EXPECT_EQ(f.Post("/show", {{"uid", "junk"}})->status, 200);
  simnet::RecordSpec spec;
  spec.name = "same";
  spec.extra = "bad \xff bytes";
  spec.address = Ipv4{{192, 0, 2, 250}};  // in no table: listed by its free text
  f.services.Set("/tolvalink/list.php",
                 FakeReply{.body = EncodeHexLower(simnet::BuildRecord(spec))});
  f.services.Set("/corv-login",
                 FakeReply{.body = R"({"name":"P","session_key":1,"war3version":30})"});
  f.Post("/login", {});
  ASSERT_TRUE(testkit::Eventually([&] {
    auto games = f.session.ListGames();
    return games && games->size() == 1;
  }));
  // The poller fetches the game-info answer once a cycle and the page is shown the last good
  // one: an answer that cannot be read keeps it.
  f.services.Set(
      "/allgames",
      FakeReply{.body = R"([{"name":"same","bot_id":1},{"name":"same","bot_id":150,"id":9}])"});
  auto matched = [&] {
    auto body = nlohmann::json::parse(f.Post("/games", {})->body);
    return body["publicGames"].size() == 1 && body["publicGames"][0]["app_game"]["id"] == 9 &&
           body["publicGames"][0]["app_game"]["bot_id"] == 150;
  };
  ASSERT_TRUE(testkit::Eventually(matched));
  // A page that names the tag of the answer it has is told it is unchanged, without a body (the
  // games change every cycle here, so it may take a try); a stale tag gets the answer.
  ASSERT_TRUE(testkit::Eventually([&] {
    auto had = f.Post("/games", {});
    auto again = f.Post("/games", {{"etag", had->get_header_value("ETag")}});
    return again->status == 304 && again->body.empty();
  }));
  auto stale = f.Post("/games", {{"etag", "\"0\""}});
  EXPECT_EQ(stale->status, 200);
  EXPECT_FALSE(stale->get_header_value("ETag").empty());
  f.services.Set("/allgames", FakeReply{.body = "junk"});
  size_t asked = f.services.RequestsTo("/allgames").size();
  ASSERT_TRUE(f.services.WaitForRequests("/allgames", asked + 2));
  EXPECT_TRUE(matched());

  // However many pages ask, the service is asked once a cycle, and a slow answer holds up no
  // page: the poller waits for it, the page is answered at once.
  f.services.Set("/allgames", FakeReply{.body = "[]", .delay = std::chrono::seconds(30)});
  asked = f.services.RequestsTo("/allgames").size();
  ASSERT_TRUE(f.services.WaitForRequests("/allgames", asked + 1));
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 20; ++i) EXPECT_TRUE(matched());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_EQ(f.services.RequestsTo("/allgames").size(), asked + 1);
}

// The names in a /games answer, whatever their tab.
std::set<std::string> Listed(UiFixture& f) {
  auto r = f.Post("/games", {});
  std::set<std::string> names;
  if (!r || r->status != 200) return names;
  const auto reply = nlohmann::json::parse(r->body);
  for (const auto& tab : reply) {
    for (const auto& row : tab) names.insert(row["gamename"].get<std::string>());
  }
  return names;
}

// Whatever goes wrong with one service (an error, junk with a 200, a hang, a cut connection), no
// poll of /games loses a game of a list that has not failed: the text list's game, the JSON
// list's, and the JSON game's details, which alone give it its tab.
TEST(GameList, AServiceFaultNeverTakesAnotherListsGames) {
  UiFixture f;
  simnet::RecordSpec textGame{.address = *Ipv4::Parse(FirstWithLabel("France")), .name = "text"};
  simnet::RecordSpec jsonGame{.address = *Ipv4::Parse("192.0.2.210"), .name = "json"};
  const std::map<std::string, FakeReply> healthy = {
      {"/tolvalink/list.php", FakeReply{.body = EncodeHexLower(simnet::BuildRecord(textGame))}},
      {"/games", FakeReply{.body = "[\"" + EncodeHexLower(simnet::BuildRecord(jsonGame)) + "\"]"}},
      {"/allgames", FakeReply{.body = R"([{"name":"json","bot_id":150}])"}}};
  for (const auto& [path, reply] : healthy) f.services.Set(path, reply);
  f.services.Set("/corv-login",
                 FakeReply{.body = R"({"name":"P","session_key":5,"war3version":26})"});
  f.Post("/login", {});
  const std::set<std::string> both = {"json", "text"};
  ASSERT_TRUE(testkit::Eventually([&] { return Listed(f) == both; }));

  const std::vector<std::pair<const char*, FakeReply>> faults = {
      {"503", FakeReply{.body = "busy", .status = 503}},
      {"junk", FakeReply{.body = "<html>Log in to the Wi-Fi</html>"}},
      {"cut", FakeReply{.drop = true}},
      {"hang", FakeReply{.body = "[]", .delay = std::chrono::seconds(60)}}};
  for (const auto& [path, good] : healthy) {
    for (const auto& [fault, reply] : faults) {
      SCOPED_TRACE(path + " " + fault);
      f.services.Set(path, reply);
      size_t asked = f.services.RequestsTo(path).size();
      auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(600);
      while (std::chrono::steady_clock::now() < until ||
             f.services.RequestsTo(path).size() < asked + 2) {
        auto names = Listed(f);
        // The failing list's own game may go after two failed cycles; every other stays.
        if (path != std::string("/allgames"))
          names.insert(path == std::string("/games") ? "json" : "text");
        ASSERT_EQ(names, both);
      }
      f.services.Set(path, good);
      ASSERT_TRUE(testkit::Eventually([&] { return Listed(f) == both; }, std::chrono::seconds(15)));
    }
  }
}

// The game-info answer as read: an array of game objects, or nothing usable.
TEST(GameList, GameInfoAnswers) {
  auto app = ParseAppGames(R"([{"name":"same","bot_id":1},{"name":"same","bot_id":150,"id":9}])");
  ASSERT_TRUE(app);
  EXPECT_EQ(app->at("same").botId, 150);
  EXPECT_TRUE(ParseAppGames("null") && ParseAppGames("null")->empty());
  for (const std::string& bad :
       {std::string(R"({"name":"same"})"), std::string("junk"),
        std::string(R"([{"name":"same","bot_id":"1"}])"), std::string(R"([{"id":1.5}])"),
        std::string(R"([{"name":"a"},])"), std::string(R"([null,7])")}) {
    EXPECT_FALSE(ParseAppGames(bad)) << bad.substr(0, 40);
  }
  // A member's last value counts, as for any JSON object, and a null is as if it were not there;
  // members of no use are read past, whatever they hold.
  auto last = ParseAppGames(
      R"([{"name":"a","map":"m","bot_id":"x","bot_id":7,"map":null,"more":{"deep":[1,"é"]}}])");
  ASSERT_TRUE(last);
  EXPECT_EQ(last->at("a").botId, 7);
  EXPECT_EQ(last->at("a").map, "");
}

TEST(GameList, GameInfoPassesTheFragmentThrough) {
  UiFixture f;
  f.services.Set("/forum/slots_fast.php",
                 FakeReply{.body = "<table><script>alert(1)</script></table>"});
  auto r = f.Post("/gameinfo", {});
  EXPECT_EQ(r->body, "<table><script>alert(1)</script></table>");
  EXPECT_EQ(r->get_header_value("Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(r->get_header_value("X-Content-Type-Options"), "nosniff");
  f.Post("/gameinfo", {{"gameid", "7 &x=1"}});
  auto sent = f.services.RequestsTo("/forum/slots_fast.php");
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_TRUE(sent[0].query.starts_with("id=&time=")) << sent[0].query;
  EXPECT_TRUE(sent[1].query.starts_with("id=7+%26x%3D1&time=")) << sent[1].query;
  f.services.Set("/forum/slots_fast.php", FakeReply{.drop = true});
  auto failed = nlohmann::json::parse(f.Post("/gameinfo", {})->body);
  EXPECT_TRUE(failed["error"].get<std::string>().starts_with("failed to load slots: "));
}

}  // namespace
}  // namespace quorvane::api
