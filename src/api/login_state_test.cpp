#include "api/login_state.h"

#include <gtest/gtest.h>

#include "base/hex.h"
#include "lan/packets.h"
#include "simnet/game_host.h"
#include "simnet/records.h"
#include "testkit/ui_fixture.h"
#include "testkit/waits.h"

namespace quorvane::ui {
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
  EXPECT_EQ(f.Get("/state")->body,
            R"({"logged_in":false,"name":null,"advertised":0,"show_only":null,)"
            R"("lan_hosting":false,"network":null,"relayed":null})");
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

// The network's game lists out of reach: /state says so, with why and since when the lists last
// came, and says when they are back.
TEST(LoginState, TheNetworkOutOfReachIsSaid) {
  UiFixture f;
  ServeGames(f, {"first"});
  f.services.Set("/games", FakeReply{.body = "[]"});
  f.Post("/login", {{"username", "Player"}, {"password", "x"}});
  ASSERT_TRUE(testkit::Eventually([&] { return State(f)["network"]["since"] != 0; }));
  EXPECT_EQ(State(f)["network"]["ok"], true);
  std::int64_t since = State(f)["network"]["since"];
  f.services.Set("/tolvalink/list.php", FakeReply{.drop = true});
  f.services.Set("/games", FakeReply{.body = "down", .status = 503});
  ASSERT_TRUE(testkit::Eventually([&] { return State(f)["network"]["ok"] == false; }));
  json down = State(f)["network"];
  EXPECT_FALSE(down["reason"].get<std::string>().empty()) << down;
  EXPECT_GE(down["since"].get<std::int64_t>(), since);
  // One list is enough to count as reached.
  f.services.Set("/games", FakeReply{.body = "[]"});
  ASSERT_TRUE(testkit::Eventually([&] { return State(f)["network"]["ok"] == true; }));
  EXPECT_EQ(State(f)["network"]["reason"], "");
}

}  // namespace
}  // namespace quorvane::ui
