#include "api/sessions.h"

#include <gtest/gtest.h>

#include "base/hex.h"
#include "files/files.h"
#include "simnet/game_host.h"
#include "simnet/records.h"
#include "testkit/kernel_round_trip.h"
#include "testkit/ui_fixture.h"
#include "testkit/waits.h"

namespace quorvane::api {

using testkit::UiFixture;
namespace {

using simnet::FakeReply;

// A game joined through the advertiser shows on "/sessions" as it moves on: the join, the
// lobby, the game, a cut mended by GProxy++, the end.
TEST(Sessions, ShowTheRelayedGames) {
  UiFixture f;
  simnet::ScriptedGameHost gameHost;
  simnet::RecordSpec spec;
  spec.name = "relayed";
  spec.address = Ipv4::Loopback();
  spec.port = static_cast<std::uint16_t>(gameHost.Port());
  EXPECT_EQ(f.Get("/sessions")->body, "[]");
  EXPECT_EQ(CloseQuestion(f.session), "");
  auto joined = f.LoginAndJoin(spec);
  ASSERT_TRUE(joined);
  simnet::FakeLocalClient& local = *joined;
  ASSERT_TRUE(gameHost.WaitForJoin());
  auto join = simnet::ReadReqJoin(gameHost.Join());  // made under the login's account
  ASSERT_TRUE(join);
  EXPECT_EQ(join->name, "P");
  auto sessions = [&] { return nlohmann::json::parse(f.Get("/sessions")->body); };
  auto first = sessions();
  ASSERT_EQ(first.size(), 1u) << first;
  EXPECT_EQ(first[0]["game"], "relayed");
  EXPECT_EQ(first[0]["host"], "127.0.0.1");
  EXPECT_EQ(first[0]["port"], gameHost.Port());
  EXPECT_EQ(first[0]["state"], "joining");
  gameHost.Send(simnet::SlotInfoJoinPacket({.slots = {{.pid = 2}}, .pid = 2}, Ipv4::Loopback(), 0));
  ASSERT_TRUE(testkit::Eventually([&] { return sessions()[0]["protected"] == true; }));
  EXPECT_EQ(sessions()[0]["state"], "lobby");
  EXPECT_EQ(sessions()[0]["empty_actions_granted"], 3);
  gameHost.Send(simnet::CountdownEndPacket());
  gameHost.Send(simnet::NumberedActionPacket(100, 1, 1));
  ASSERT_TRUE(testkit::Eventually([&] { return sessions()[0]["state"] == "playing"; }));
  local.Send(simnet::KeepAlivePacket(1));
  if (testkit::KernelTellsRoundTrip()) {
    ASSERT_TRUE(testkit::Eventually([&] { return sessions()[0]["round_trip_ms"].is_number(); }));
  } else {
    ASSERT_TRUE(testkit::Eventually([&] { return sessions()[0]["frames_to_host"] == 2; }));
  }
  // While the host cannot be reached, the live panel and the status line say so.
  gameHost.RefuseReconnects(true);
  gameHost.Cut();
  ASSERT_TRUE(testkit::Eventually([&] { return sessions()[0]["state"] == "reconnecting"; }));
  auto state = nlohmann::json::parse(f.Get("/state")->body)["relayed"];
  EXPECT_EQ(state["ok"], false);
  EXPECT_NE(state["reason"].get<std::string>().find("The host has not been heard from for "),
            std::string::npos)
      << state;
  EXPECT_TRUE(sessions()[0]["silent_ms"].is_number());
  gameHost.RefuseReconnects(false);
  ASSERT_TRUE(testkit::Eventually([&] { return sessions()[0]["reconnections"] == 1; }));
  EXPECT_EQ(nlohmann::json::parse(f.Get("/state")->body)["relayed"]["ok"], true);
  auto after = sessions()[0];
  EXPECT_EQ(after["state"], "playing");
  EXPECT_EQ(after["frames_to_host"], 2);  // the join and the answer
  EXPECT_EQ(after["reason"], "");
  EXPECT_TRUE(after["silent_ms"].is_null());
  // The chart's data: the round trips seen, and the outage, mended.
  if (testkit::KernelTellsRoundTrip()) {
    ASSERT_FALSE(after["link"]["round_trips"].empty()) << after;
    EXPECT_EQ(after["link"]["round_trips"][0].size(), 2u);
  }
  ASSERT_EQ(after["link"]["outages"].size(), 1u) << after;
  EXPECT_TRUE(after["link"]["outages"][0][1].is_number());
  // Closing the window now would end the game: it asks first.
  EXPECT_EQ(CloseQuestion(f.session),
            "A game is being played through Quorvane. Closing Quorvane ends it.");
  local.Close();
  ASSERT_TRUE(testkit::Eventually([&] { return sessions()[0]["state"] == "ended"; }));
  EXPECT_EQ(CloseQuestion(f.session), "");
  EXPECT_EQ(sessions()[0]["reason"], "You left the game.");
}

// A join whose host refuses the connection ends with the reason in the player's words.
TEST(Sessions, AHostThatCannotBeReachedSaysSo) {
  UiFixture f;
  simnet::RecordSpec spec;
  spec.name = "unreachable";
  spec.address = Ipv4::Loopback();
  spec.port = 1;  // nothing listens there
  auto joined = f.LoginAndJoin(spec);
  ASSERT_TRUE(joined);  // kept open while the join fails
  nlohmann::json ended;
  ASSERT_TRUE(testkit::Eventually([&] {
    ended = nlohmann::json::parse(f.Get("/sessions")->body);
    return ended.size() == 1 && ended[0]["state"] == "ended";
  })) << ended;
  std::string reason = ended[0]["reason"];
  EXPECT_TRUE(reason.starts_with("The host could not be reached (")) << reason;
  if constexpr (!kWindowsPaths) {  // the system's own words
    EXPECT_EQ(reason, "The host could not be reached (connection refused).");
  }
}

}  // namespace
}  // namespace quorvane::api
