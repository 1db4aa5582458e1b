#include "feeds/third_party_bots.h"

#include <gtest/gtest.h>

#include <thread>

#include "base/log.h"
#include "testkit/fake_network.h"
#include "testkit/log_capture.h"

namespace quorvane::feeds {
namespace {

using tables::AddressTable;
using tables::ThirdPartyBots;
using testkit::FakeNetwork;
using Request = FakeNetwork::Request;

TEST(ThirdPartyBots, AnyAnswerLoadsTheList) {
  FakeNetwork network;
  network.Set(Request::kThirdPartyBots, "<html>404</html>");  // no bot lines
  ThirdPartyBots bots(AddressTable{{"203.0.113.10", "MMH-USA"}});
  EXPECT_FALSE(bots.Loaded());
  StopSignal stop;
  LoadThirdPartyBots(bots, network, stop);
  EXPECT_TRUE(bots.Loaded());
  EXPECT_EQ(bots.GetThirdPartyBot("203.0.113.10"), "MMH-USA");
  network.Set(Request::kThirdPartyBots, "198.51.100.77 ENT-Bot\n");
  LoadThirdPartyBots(bots, network, stop);
  EXPECT_EQ(bots.GetThirdPartyBot("198.51.100.77"), "ENT-Bot");
  EXPECT_EQ(network.Count(Request::kThirdPartyBots), 2u);
}

// A slow or failed fetch is tried again, with a growing pause, until the list is known: until
// then a third-party bot could be handed the account's session key.
TEST(ThirdPartyBots, AFailedFetchIsTriedAgainUntilItLoads) {
  FakeNetwork network;
  network.Set(Request::kThirdPartyBots, Fail("connection reset"));
  ThirdPartyBots bots(AddressTable{});
  StopSignal stop;
  Timings timings{.botListRetryFirst = std::chrono::milliseconds(10),
                  .botListRetryMax = std::chrono::milliseconds(40)};
  LogCapture log;
  std::thread loader([&] { LoadThirdPartyBots(bots, network, stop, timings); });
  EXPECT_TRUE(network.WaitFor(Request::kThirdPartyBots, 4));
  EXPECT_FALSE(bots.Loaded());
  network.Set(Request::kThirdPartyBots, "198.51.100.77 ENT-Bot\n");
  loader.join();  // returns once an answer came
  EXPECT_TRUE(bots.Loaded());
  EXPECT_EQ(bots.GetThirdPartyBot("198.51.100.77"), "ENT-Bot");
  EXPECT_EQ(log.Count("[main] the third-party bot list could not be fetched: connection reset; "
                      "trying again"),
            1);

  // A stop ends the retries.
  ThirdPartyBots never(AddressTable{});
  network.Set(Request::kThirdPartyBots, Fail("connection reset"));
  std::thread stopped([&] { LoadThirdPartyBots(never, network, stop); });
  stop.Stop();
  stopped.join();
  EXPECT_FALSE(never.Loaded());
}

}  // namespace
}  // namespace quorvane::feeds
