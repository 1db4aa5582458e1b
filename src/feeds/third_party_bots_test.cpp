#include "feeds/third_party_bots.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "base/log.h"
#include "testkit/fake_network.h"
#include "testkit/log_capture.h"

namespace quorvane::feeds {
namespace {

using tables::AddressTable;
using tables::ThirdPartyBots;
using testkit::FakeNetwork;
using Request = FakeNetwork::Request;

// The list is read line by line: a line of another shape is skipped, and the others load. An
// answer without a single bot line is no list (an error page, a Wi-Fi login page, nothing).
TEST(ThirdPartyBots, ABotListIsOneWithABotLine) {
  struct Case {
    std::string body;
    bool list;
    std::vector<std::pair<std::string, std::string>> entries;  // what a lookup finds once stored
  };
  const std::vector<Case> cases = {
      {"198.51.100.77 Kestrel-Bot\n", true, {{"198.51.100.77", "Kestrel-Bot"}}},
      {"198.51.100.77 Kestrel-Bot\r\n\n203.0.113.9 MMH\r\n",
       true,
       {{"198.51.100.77", "Kestrel-Bot\r"}, {"203.0.113.9", "MMH\r"}}},
      // One odd line among good ones: a label with a blank, two blanks, a bare address.
      {"127.0.0.2 MMH-Test\n127.0.0.9 Some Bot\n127.0.0.4  Two\n127.0.0.5\n127.0.0.3 OtherBot",
       true,
       {{"127.0.0.2", "MMH-Test"},
        {"127.0.0.3", "OtherBot"},
        {"127.0.0.9", ""},
        {"127.0.0.4", ""}}},
      {"\xEF\xBB\xBF"
       "198.51.100.77 Kestrel-Bot\n",
       true,
       {{"198.51.100.77", "Kestrel-Bot"}}},
      {"<html>\n198.51.100.77 Kestrel-Bot\n</html>", true, {{"198.51.100.77", "Kestrel-Bot"}}},
      {"", false, {}},
      {"\n\n", false, {}},
      {"\xEF\xBB\xBF", false, {}},
      {"<html>404</html>", false, {}},
      {"<html>\n<head><title>Log in</title></head>\n</html>", false, {}},
      {"198.51.100.77\n", false, {}},
      {"so me bot\n", false, {}},
      {"some bot\n", false, {}},  // two parts, but no address
      {"198.51.100.77 \r\n", false, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsBotList(c.body), c.list) << c.body;
    if (!c.list) continue;
    FakeNetwork network;
    network.Set(Request::kThirdPartyBots, c.body);
    ThirdPartyBots bots(AddressTable{});
    StopSignal stop;
    LoadThirdPartyBots(bots, network, stop);
    EXPECT_TRUE(bots.Loaded()) << c.body;
    for (const auto& [ip, label] : c.entries) EXPECT_EQ(bots.GetThirdPartyBot(ip), label) << ip;
  }
}

// An error page with 200, or an empty answer, is no list: it is fetched again, with a pause that
// grows (and follows the server's Retry-After), until a list loads. Until then a third-party bot
// could be handed the account's session key.
TEST(ThirdPartyBots, WhatIsNoListIsFetchedAgainUntilOneLoads) {
  FakeNetwork network;
  network.Set(Request::kThirdPartyBots, "<html>404</html>");
  ThirdPartyBots bots(AddressTable{});
  StopSignal stop;
  Timings timings{.botListRetryFirst = std::chrono::milliseconds(10),
                  .botListRetryMax = std::chrono::milliseconds(40)};
  std::mutex mu;
  std::vector<FeedHealth> told;
  LogCapture log;
  std::thread loader([&] {
    LoadThirdPartyBots(bots, network, stop, timings, [&](const FeedHealth& health) {
      std::lock_guard lock(mu);
      told.push_back(health);
    });
  });
  EXPECT_TRUE(network.WaitFor(Request::kThirdPartyBots, 3));
  network.Set(Request::kThirdPartyBots, Fail("connection reset"));
  EXPECT_TRUE(network.WaitFor(Request::kThirdPartyBots, 5));
  EXPECT_FALSE(bots.Loaded());
  network.Set(Request::kThirdPartyBots, "198.51.100.77 Kestrel-Bot\n");
  loader.join();  // returns once a list came
  EXPECT_TRUE(bots.Loaded());
  EXPECT_EQ(bots.GetThirdPartyBot("198.51.100.77"), "Kestrel-Bot");
  EXPECT_EQ(log.Count("[feeds] the third-party bot list could not be loaded: "), 1);
  EXPECT_TRUE(log.Contains("[feeds] the third-party bot list is back after"));
  std::lock_guard lock(mu);
  EXPECT_EQ(told.front().reason,
            "The third-party bot list could not be loaded (its answer was not a bot list) "
            "\u2014 retrying");
  EXPECT_TRUE(told.back().ok);

  // A server that asks for an hour's rest is not asked again meanwhile.
  ThirdPartyBots resting(AddressTable{});
  Error busy{.message = "HTTP 503", .retryAfter = std::chrono::hours(1)};
  network.Set(Request::kThirdPartyBots, std::unexpected(busy));
  size_t before = network.Count(Request::kThirdPartyBots);
  StopSignal later;
  std::thread waiting([&] { LoadThirdPartyBots(resting, network, later, timings); });
  EXPECT_TRUE(network.WaitFor(Request::kThirdPartyBots, before + 1));
  EXPECT_FALSE(
      network.WaitFor(Request::kThirdPartyBots, before + 2, std::chrono::milliseconds(300)));
  later.Stop();
  waiting.join();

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
