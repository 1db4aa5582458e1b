#include "feeds/third_party_bots.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/log.h"
#include "simnet/fake_services.h"
#include "testkit/log_capture.h"

namespace quorvane::feeds {
namespace {

using tables::AddressTable;
using tables::ThirdPartyBots;

const std::string kPath = "/tolvalink/quorvane_thirdpartymap.php";

TEST(ThirdPartyBots, AnyAnswerLoadsTheList) {
  simnet::FakeServices services;
  ThirdPartyBots bots(AddressTable{{"203.0.113.10", "MMH-USA"}});
  EXPECT_FALSE(bots.Loaded());
  const HttpClient client(std::chrono::seconds(2));
  StopSignal stop;
  LoadThirdPartyBots(bots, client, services.Endpoints(), stop);  // a 404 page: no bot lines
  EXPECT_TRUE(bots.Loaded());
  EXPECT_EQ(bots.GetThirdPartyBot("203.0.113.10"), "MMH-USA");
  services.Set(kPath, simnet::FakeReply{.body = "198.51.100.77 ENT-Bot\n"});
  LoadThirdPartyBots(bots, client, services.Endpoints(), stop);
  EXPECT_EQ(bots.GetThirdPartyBot("198.51.100.77"), "ENT-Bot");
  EXPECT_EQ(services.RequestsTo(kPath).size(), 2u);
}

// A slow or failed fetch is tried again, with a growing pause, until the list is known: until
// then a third-party bot could be handed the account's session key.
TEST(ThirdPartyBots, AFailedFetchIsTriedAgainUntilItLoads) {
  simnet::FakeServices services;
  services.Set(kPath, simnet::FakeReply{.drop = true});
  ThirdPartyBots bots(AddressTable{});
  const HttpClient client(std::chrono::seconds(2));
  StopSignal stop;
  Timings timings{.botListRetryFirst = std::chrono::milliseconds(10),
                  .botListRetryMax = std::chrono::milliseconds(40)};
  LogCapture log;
  std::thread loader(
      [&] { LoadThirdPartyBots(bots, client, services.Endpoints(), stop, timings); });
  EXPECT_TRUE(services.WaitForRequests(kPath, 4));
  EXPECT_FALSE(bots.Loaded());
  services.Set(kPath, simnet::FakeReply{.body = "198.51.100.77 ENT-Bot\n"});
  loader.join();  // returns once an answer came
  EXPECT_TRUE(bots.Loaded());
  EXPECT_EQ(bots.GetThirdPartyBot("198.51.100.77"), "ENT-Bot");
  EXPECT_EQ(log.Count("[main] the third-party bot list could not be fetched: "), 1);

  // A stop ends the retries.
  ThirdPartyBots never(AddressTable{});
  services.Set(kPath, simnet::FakeReply{.drop = true});
  std::thread stopped([&] { LoadThirdPartyBots(never, client, services.Endpoints(), stop); });
  stop.Stop();
  stopped.join();
  EXPECT_FALSE(never.Loaded());
}

}  // namespace
}  // namespace quorvane::feeds
