#include "api/login_state.h"

#include <gtest/gtest.h>

#include <map>

#include "base/hex.h"
#include "lan/packets.h"
#include "simnet/game_host.h"
#include "simnet/records.h"
#include "testkit/ui_fixture.h"
#include "testkit/waits.h"

namespace quorvane::api {

using testkit::UiFixture;
namespace {

using nlohmann::json;
using simnet::FakeReply;

json State(UiFixture& f) { return json::parse(f.Get("/state")->body); }

void ServeGames(UiFixture& f, const std::vector<std::string>& names) {
  std::string body;
  for (const auto& name : names) {
    simnet::RecordSpec spec;
    spec.name = name;
    body += EncodeHexLower(simnet::BuildRecord(spec)) + "\n";
  }
  f.services.Set("/tolvalink/list.php", FakeReply{.body = body});
  f.services.Set("/corv-login",
                 FakeReply{.body = R"({"name":"Player","session_key":5,"war3version":30})"});
}

// A reloaded page learns where the player was: logged in or not, how many games the LAN screen
// shows, which one was chosen. The choice is undone by /show-all, the login by /logout, after
// which the same client logs in afresh.
TEST(LoginState, ReloadChoiceShowAllAndLogout) {
  UiFixture f;
  EXPECT_EQ(
      f.Get("/state")->body,
      R"({"logged_in":false,"name":null,"advertised":0,"show_only":null,"show_only_gone":null,)"
      R"("lan_hosting":false,"network":null,"relayed":null,"watched":[],"ended":""})");
  ServeGames(f, {"first", "second"});
  f.Post("/login", {{"username", "Player"}, {"password", "x"}});
  ASSERT_TRUE(testkit::Eventually([&] { return State(f)["advertised"] == 2; }));
  EXPECT_EQ(State(f)["name"], "Player");
  EXPECT_EQ(State(f)["logged_in"], true);

  std::uint32_t second = f.session.ListGames()->at(1).uid;
  f.Post("/show", {{"uid", std::to_string(second)}});
  EXPECT_EQ(State(f)["show_only"], "second");
  EXPECT_EQ(State(f)["advertised"], 1);
  EXPECT_EQ(f.Post("/show-all", {})->body, R"({"success":true})");
  EXPECT_TRUE(State(f)["show_only"].is_null());
  EXPECT_EQ(State(f)["advertised"], 2);

  f.sender.Take();
  EXPECT_EQ(f.Post("/logout", {})->body, R"({"success":true})");
  // A poll cycle may have advertised the games just before; the withdrawal comes after it.
  auto sent = f.sender.Take();
  auto lastInfo =
      std::find_if(sent.rbegin(), sent.rend(), [](const auto& d) { return d.data[1] == 0x30; });
  auto withdrawal = std::vector(lastInfo.base(), sent.end());
  EXPECT_TRUE(std::any_of(withdrawal.begin(), withdrawal.end(),
                          [](const auto& d) { return d.data[1] == 0x33; }));
  ASSERT_FALSE(withdrawal.empty());
  EXPECT_EQ(withdrawal.back().data, protocol::ToBytes(lan::SearchGamePacket(30)));
  EXPECT_EQ(State(f)["logged_in"], false);
  EXPECT_EQ(f.Post("/games", {})->body,
            R"({"publicGames":[],"autohostGames":[],"otherGames":[],"unmoderatedGames":[]})");
  EXPECT_EQ(f.Post("/logout", {})->body, R"({"error":"Error logging out: not logged in."})");
  EXPECT_EQ(f.Get("/logout")->status, 405);

  f.Post("/login", {{"username", "Player"}, {"password", "x"}});
  ASSERT_TRUE(testkit::Eventually([&] { return State(f)["advertised"] == 2; }));
  EXPECT_EQ(f.hostsCreated, 2);
}

// A logout ends the relayed games as the program's end does: the host hears LEAVEGAME, the
// local game sees its connection closed, and the panel empties.
TEST(LoginState, LogoutEndsTheRelayedGames) {
  UiFixture f;
  simnet::ScriptedGameHost gameHost;
  simnet::RecordSpec spec;
  spec.name = "relayed";
  spec.address = Ipv4::Loopback();
  spec.port = static_cast<std::uint16_t>(gameHost.Port());
  auto joined = f.LoginAndJoin(spec);
  ASSERT_TRUE(joined);
  simnet::FakeLocalClient& local = *joined;
  ASSERT_TRUE(gameHost.WaitForJoin());
  f.Post("/logout", {});
  EXPECT_TRUE(local.WaitForClose());
  ASSERT_TRUE(gameHost.WaitForReceived(1));
  EXPECT_EQ(gameHost.Received().back(), protocol::w3gs::LeaveGamePacket());
  EXPECT_EQ(f.Get("/sessions")->body, "[]");
}

// Each of the network's services failing in its own way: /state names the one that fails, in
// words, while the other list's games stay; the words go once it is back.
TEST(LoginState, EachServiceSaysWhatFailsAndWhenItIsBack) {
  struct Case {
    std::vector<std::string> paths;
    FakeReply fault;
    std::string reason;
  };
  const std::string text = "/tolvalink/list.php", json = "/games", details = "/allgames";
  const std::vector<Case> cases = {
      {{text},
       {.body = "busy", .status = 503},
       "The text game list could not be loaded (the server answered 503) \u2014 retrying; its "
       "games are from its last good answer"},
      {{text},
       {.body = "<html>\n<p>Log in to the Wi-Fi</p>\n</html>"},
       "The text game list could not be loaded (its answer was not a game list (no line of hex))"},
      {{json},
       {.body = R"({"maintenance":true})"},
       "The JSON game list could not be loaded (its answer was not a game list (not an array of "
       "strings)) \u2014 retrying"},
      {{json}, {.drop = true}, "The JSON game list could not be loaded (the connection broke off)"},
      {{details},
       {.body = "oops", .status = 500},
       "The game details could not be loaded (the server answered 500)"},
      {{details},
       {.body = "<html>maintenance</html>"},
       "The game details could not be loaded (its answer was not the game details)"},
      // Hung: named as slow once a request has gone unanswered for 8 s.
      {{details},
       {.body = "[]", .delay = std::chrono::seconds(60)},
       "The game details are slow to answer \u2014 the list shows their last good answer"},
      {{text, json},
       {.body = "down", .status = 503},
       "The network cannot be reached \u2014 retrying"},
  };
  UiFixture f;
  ServeGames(f, {"first"});
  f.services.Set(json, FakeReply{.body = "[]"});
  f.services.Set(details, FakeReply{.body = "[]"});
  f.Post("/login", {{"username", "Player"}, {"password", "x"}});
  ASSERT_TRUE(testkit::Eventually([&] { return State(f)["network"]["since"] != 0; }));
  for (const Case& c : cases) {
    for (const auto& path : c.paths) f.services.Set(path, c.fault);
    ASSERT_TRUE(testkit::Eventually(
        [&] {
          f.Get("/games");  // as an open page does: the details are fetched while one asks
          auto network = State(f)["network"];
          return !network["ok"].get<bool>() &&
                 network["reason"].get<std::string>().starts_with(c.reason);
        },
        std::chrono::seconds(10)))
        << c.reason << "\n"
        << State(f)["network"];
    bool textFails = std::find(c.paths.begin(), c.paths.end(), text) != c.paths.end();
    if (!textFails) {
      EXPECT_EQ(State(f)["advertised"], 1) << c.reason;  // the other list's game
    }
    ServeGames(f, {"first"});
    f.services.Set(json, FakeReply{.body = "[]"});
    f.services.Set(details, FakeReply{.body = "[]"});
    ASSERT_TRUE(testkit::Eventually(
        [&] {
          f.Get("/games");
          return State(f)["network"]["ok"] == true;
        },
        std::chrono::seconds(8)))
        << c.reason << "\n"
        << State(f)["network"];
    EXPECT_EQ(State(f)["network"]["reason"], "");
    EXPECT_EQ(State(f)["advertised"], 1);
  }
  auto sources = State(f)["network"]["sources"];
  for (const char* key : {"text_list", "json_list", "game_info", "bot_list", "account"}) {
    EXPECT_EQ(sources[key]["ok"], true) << key;
  }
}

// Only the account service's refusal of a request that carried the session (401) ends the login;
// a feed's 401 (those requests carry no credentials) is that feed's failure and nothing more. A
// game in progress plays on: the login ends, and the page asks for a new one, once it is over.
TEST(LoginState, OnlyTheAccountServiceEndsTheSessionAndNeverAGameInProgress) {
  UiFixture f;
  simnet::ScriptedGameHost gameHost;
  simnet::RecordSpec spec{.address = Ipv4::Loopback(),
                          .name = "relayed",
                          .port = static_cast<std::uint16_t>(gameHost.Port())};
  f.services.Set("/games", FakeReply{.body = "[]"});
  f.services.Set("/allgames", FakeReply{.body = "[]"});
  auto joined = f.LoginAndJoin(spec);
  ASSERT_TRUE(joined);
  ASSERT_TRUE(gameHost.WaitForJoin());
  const std::map<std::string, std::string> feeds = {
      {"/games", "[]"},
      {"/allgames", "[]"},
      {"/tolvalink/list.php", EncodeHexLower(simnet::BuildRecord(spec))}};
  for (const auto& [feed, good] : feeds) {
    f.services.Set(feed, FakeReply{.body = "", .status = 401});
    size_t asked = f.services.RequestsTo(feed).size();
    ASSERT_TRUE(testkit::Eventually([&] {
      f.Get("/games");  // the details are asked for while a page looks
      return f.services.RequestsTo(feed).size() >= asked + 2;
    })) << feed;
    EXPECT_EQ(State(f)["logged_in"], true) << feed;
    f.services.Set(feed, FakeReply{.body = good});
  }
  EXPECT_FALSE(joined->Closed());

  f.services.Set("/corv-validate", FakeReply{.body = "", .status = 401});
  f.Post("/validate", {{"key", "k"}});
  EXPECT_EQ(State(f)["logged_in"], true);  // the game plays on
  EXPECT_FALSE(joined->Closed());
  joined->Close();  // the player leaves the game
  ASSERT_TRUE(testkit::Eventually([&] { return State(f)["logged_in"] == false; }));
  EXPECT_EQ(State(f)["ended"], "Your session has ended \u2014 please log in again");
  EXPECT_EQ(f.session.ListGames(), std::nullopt);
  f.Post("/login", {{"username", "Player"}, {"password", "x"}});
  ASSERT_TRUE(testkit::Eventually([&] { return State(f)["logged_in"] == true; }));
  EXPECT_EQ(State(f)["ended"], "");
}

}  // namespace
}  // namespace quorvane::api
