#include "login/login_session.h"

#include <gtest/gtest.h>

#include "base/hex.h"
#include "simnet/records.h"
#include "testkit/datagrams.h"
#include "testkit/fake_network.h"
#include "testkit/waits.h"

namespace quorvane::login {

using settings::Config;
namespace {

using testkit::FakeNetwork;
using Request = FakeNetwork::Request;

// The games the bot list held back go out as soon as it comes, not at the next cycle: here the
// cycle is an hour, so only the list's coming can release them.
TEST(LoginSession, TheBotListReleasesTheGamesItHeldAtOnce) {
  FakeNetwork network;
  simnet::RecordSpec spec;
  spec.name = "unknown host";
  network.Set(Request::kTextGameList, EncodeHexLower(simnet::BuildRecord(spec)));
  network.Set(Request::kJsonGameList, "[]");
  tables::ThirdPartyBots bots(tables::AddressTable{});
  testkit::RecordingSender sender;
  LoginSession session(
      [&](const LoginResult& login, session::SessionRegistry&) {
        lan::HostOptions o;
        o.sender = &sender;
        o.localAddresses = [] { return std::vector<Ipv4>{Ipv4::Loopback()}; };
        o.thirdPartyBots = &bots;
        return lan::Host::NewHost(0, static_cast<std::uint32_t>(login.war3Version), std::move(o));
      },
      network, Timings{.pollCycle = std::chrono::hours(1)});
  ASSERT_TRUE(session.Start(LoginResult{.name = "P", .war3Version = 30}, Config{}));
  ASSERT_TRUE(testkit::Eventually([&] { return session.State().lan.waitingForBots == 1; }));
  EXPECT_TRUE(session.ListGames()->empty());
  EXPECT_EQ(session.State().network.reason,
            "1 game of unknown hosts waits for the third-party bot list");

  bots.Store("203.0.113.5 Some-Bot\n");
  session.ToldBotList(feeds::FeedHealth{.ok = true});
  auto games = session.ListGames();
  ASSERT_EQ(games->size(), 1u);
  EXPECT_EQ(games->front().gamename, "unknown host");
  EXPECT_TRUE(games->front().useSessionKey);  // not a bot: the list says so now
  EXPECT_EQ(session.State().lan.waitingForBots, 0u);
  EXPECT_EQ(network.Count(Request::kTextGameList), 1u);  // no new cycle was needed
  session.Withdraw();
}

}  // namespace
}  // namespace quorvane::login
