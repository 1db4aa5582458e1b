/*
 * Plays both ends of a relayed game, the local player and the remote host, and checks what
 * "/sessions" reports in between. Each test sets the fake services' replies, logs in, waits for
 * the game to be advertised, and joins it over a real loopback connection. State that changes on
 * other threads is polled with Eventually; plain expectations follow once a wait has shown that
 * the step is reached.
 */
#include "ui/sessions.h"

#include <gtest/gtest.h>

#include "platform/files.h"
#include "platform/hex.h"
#include "testkit/game_host.h"
#include "testkit/records.h"
#include "testkit/waits.h"
#include "ui/ui_fixture.h"

namespace quorvane::ui {
namespace {

using testkit::FakeReply;

// A game joined through the advertiser shows on "/sessions" as it moves on: the join, the
// lobby, the game, a cut mended by GProxy++, the end.
TEST(Sessions, ShowTheRelayedGames) {
  UiFixture f;
  testkit::ScriptedGameHost gameHost;
  testkit::RecordSpec spec;
  spec.name = "relayed";
  spec.address = Ipv4::Loopback();
  spec.port = static_cast<std::uint16_t>(gameHost.Port());
  // Both replies are set before the login, because the login starts the poller that reads the game
  // list.
  f.services.Set("/tolvalink/list.php",
                 FakeReply{.body = EncodeHexLower(testkit::BuildRecord(spec))});
  f.services.Set("/corv-login",
                 FakeReply{.body = R"({"name":"P","session_key":5,"war3version":26})"});
  // Even before a login the answer is an empty array, not an error.
  EXPECT_EQ(f.Get("/sessions")->body, "[]");
  f.Post("/login", {});
  std::uint32_t uid = 0;
  ASSERT_TRUE(testkit::Eventually([&] {
    auto games = f.session.ListGames();
    if (games && games->size() == 1) uid = games->front().UID;
    // The uid is tested first, so `f.host` is used only once a game is listed, which takes a
    // started host. 0 stands for not found yet.
    return uid != 0 && f.host.load()->ServerPort() != 0;
  }));
  auto conn = TcpConnection::Connect(Ipv4::Loopback(), f.host.load()->ServerPort(),
                                     std::chrono::seconds(2));
  // Checked before the connection is moved out of `conn` below.
  ASSERT_TRUE(conn);
  testkit::FakeLocalClient local(std::move(*conn));
  local.Send(testkit::ReqJoinPacket({uid, spec.entryKey, 6112, "Player"}));
  // Once the game host has the join, the session must be listed, and it stays at "joining" because
  // the host has not answered yet.
  ASSERT_TRUE(gameHost.WaitForJoin());
  auto sessions = [&] { return nlohmann::json::parse(f.Get("/sessions")->body); };
  auto first = sessions();
  ASSERT_EQ(first.size(), 1u) << first;
  EXPECT_EQ(first[0]["game"], "relayed");
  EXPECT_EQ(first[0]["host"], "127.0.0.1");
  EXPECT_EQ(first[0]["port"], gameHost.Port());
  EXPECT_EQ(first[0]["state"], "joining");
  // Null until a round trip has been measured; the keep-alive further down brings the first
  // number.
  EXPECT_TRUE(first[0]["round_trip_ms"].is_null());
  gameHost.Send(
      testkit::SlotInfoJoinPacket({.slots = {{.pid = 2}}, .pid = 2}, Ipv4::Loopback(), 0));
  // The slot info is the host's answer to the join. The wait is for "protected", after which the
  // lobby state and the granted empty actions are expected without another wait.
  ASSERT_TRUE(testkit::Eventually([&] { return sessions()[0]["protected"] == true; }));
  EXPECT_EQ(sessions()[0]["state"], "lobby");
  EXPECT_EQ(sessions()[0]["empty_actions_granted"], 3);
  gameHost.Send(testkit::CountdownEndPacket());
  gameHost.Send(testkit::NumberedActionPacket(100, 1, 1));
  // It takes the end of the countdown and a first action from the host to get from "lobby" to
  // "playing".
  ASSERT_TRUE(testkit::Eventually([&] { return sessions()[0]["state"] == "playing"; }));
  local.Send(testkit::KeepAlivePacket(1));
  ASSERT_TRUE(testkit::Eventually([&] { return sessions()[0]["round_trip_ms"].is_number(); }));
  gameHost.Cut();
  // The count rises to 1 only when the cut connection has been replaced, and the local player's
  // connection stays open throughout.
  ASSERT_TRUE(testkit::Eventually([&] { return sessions()[0]["reconnections"] == 1; }));
  auto after = sessions()[0];
  EXPECT_EQ(after["state"], "playing");
  // Still 2 after the cut, so the reconnection's own traffic is not counted as frames to the host.
  EXPECT_EQ(after["frames_to_host"], 2);  // the join and the answer
  EXPECT_EQ(after["reason"], "");
  local.Close();
  // The ended game must still be listed, as the reason is read from the same entry.
  ASSERT_TRUE(testkit::Eventually([&] { return sessions()[0]["state"] == "ended"; }));
  EXPECT_EQ(sessions()[0]["reason"], "You left the game.");
}

// A join whose host refuses the connection ends with the reason in the player's words.
TEST(Sessions, AHostThatCannotBeReachedSaysSo) {
  UiFixture f;
  testkit::RecordSpec spec;
  spec.name = "unreachable";
  spec.address = Ipv4::Loopback();
  spec.port = 1;  // nothing listens there
  f.services.Set("/tolvalink/list.php",
                 FakeReply{.body = EncodeHexLower(testkit::BuildRecord(spec))});
  f.services.Set("/corv-login",
                 FakeReply{.body = R"({"name":"P","session_key":5,"war3version":26})"});
  f.Post("/login", {});
  std::uint32_t uid = 0;
  ASSERT_TRUE(testkit::Eventually([&] {
    auto games = f.session.ListGames();
    if (games && games->size() == 1) uid = games->front().UID;
    return uid != 0 && f.host.load()->ServerPort() != 0;
  }));
  auto conn = TcpConnection::Connect(Ipv4::Loopback(), f.host.load()->ServerPort(),
                                     std::chrono::seconds(2));
  ASSERT_TRUE(conn);
  testkit::FakeLocalClient local(std::move(*conn));
  // The local side of the join works as in the test above; it is the relay's connection to port 1
  // that fails.
  local.Send(testkit::ReqJoinPacket({uid, spec.entryKey, 6112, "Player"}));
  // Declared outside the wait so that a timeout can print the last answer received.
  nlohmann::json ended;
  ASSERT_TRUE(testkit::Eventually([&] {
    ended = nlohmann::json::parse(f.Get("/sessions")->body);
    // The size is tested first, as the list may still be empty and has no entry 0 then.
    return ended.size() == 1 && ended[0]["state"] == "ended";
  })) << ended;
  std::string reason = ended[0]["reason"];
  // The part in brackets comes from the system, so only the fixed beginning is compared on every
  // platform.
  EXPECT_TRUE(reason.starts_with("The host could not be reached (")) << reason;
  if constexpr (!kWindowsPaths) {  // the system's own words
    EXPECT_EQ(reason, "The host could not be reached (connection refused).");
  }
}

}  // namespace
}  // namespace quorvane::ui
