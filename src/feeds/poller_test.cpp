#include "feeds/poller.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "base/log.h"
#include "simnet/fake_services.h"
#include "testkit/fake_network.h"
#include "testkit/http_services.h"
#include "testkit/log_capture.h"
#include "testkit/waits.h"

namespace quorvane::feeds {
namespace {

using protocol::Bytes;
using simnet::FakeReply;
using simnet::FakeServices;
using testkit::FakeNetwork;
using Request = FakeNetwork::Request;
using namespace std::string_literals;

class RecordingSink : public GameSink {
 public:
  void SetGames(std::vector<RawGame> games) override {
    std::lock_guard lock(mu_);
    calls_.push_back({std::chrono::steady_clock::now(), std::move(games)});
    cv_.notify_all();
  }
  bool WaitForCalls(size_t n) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, std::chrono::seconds(5), [&] { return calls_.size() >= n; });
  }
  struct Call {
    std::chrono::steady_clock::time_point at;
    std::vector<RawGame> games;
  };
  std::vector<Call> Calls() {
    std::lock_guard lock(mu_);
    return calls_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<Call> calls_;
};

TEST(Feeds, TextListTrimsAndSkipsBlankLines) {
  auto games = ParseTolvaLinkGames(
      "\xEF\xBB\xBF"
      "AB01\r\n\r\n  cd02 \r\nab0\nab0g12\n\0zz"s);
  ASSERT_TRUE(games);
  ASSERT_EQ(games->size(), 5u);
  EXPECT_EQ((*games)[0].packet, (Bytes{0xAB, 0x01}));  // after the byte order mark
  EXPECT_EQ((*games)[1].packet, (Bytes{0xCD, 0x02}));
  EXPECT_EQ((*games)[2].packet, (Bytes{0xAB}));  // odd final digit dropped
  EXPECT_EQ((*games)[3].packet, (Bytes{0xAB}));  // invalid character ends the record
  EXPECT_TRUE((*games)[4].packet.empty());       // a NUL byte is no hex digit
  for (auto& g : *games) EXPECT_TRUE(g.isTolvaLink);
}

TEST(Feeds, JsonListKeepsEveryStringInOrder) {
  auto games = ParseHiveGames(
      "\xEF\xBB\xBF"
      R"(["ab01", "", "zz", null])");
  ASSERT_TRUE(games);
  ASSERT_EQ(games->size(), 4u);
  EXPECT_EQ((*games)[0].packet, (Bytes{0xAB, 0x01}));
  EXPECT_TRUE((*games)[1].packet.empty());
  EXPECT_TRUE((*games)[2].packet.empty());
  for (auto& g : *games) EXPECT_FALSE(g.isTolvaLink);
}

// A 200 that is no list fails like a failed fetch, instead of passing for an empty network.
TEST(Feeds, BodiesOfAnotherShapeAreNoList) {
  struct Case {
    bool text;
    std::string body;
    bool list;
  };
  for (const Case& c :
       {Case{false, "null", true}, Case{false, "[]", true}, Case{false, "<html>502</html>", false},
        Case{false, "{}", false}, Case{false, R"({"maintenance":true})", false},
        Case{false, "[1, 2]", false}, Case{false, std::string("[\"ab\0", 5), false},
        Case{true, "", true}, Case{true, "\n \n", true},
        Case{true, "<html>\n<body>Log in to the Wi-Fi</body>\n</html>", false},
        Case{true, R"({"maintenance":true})", false}, Case{true, "<p>\n0a0b\n", true}}) {
    auto games = c.text ? ParseTolvaLinkGames(c.body) : ParseHiveGames(c.body);
    EXPECT_EQ(games.has_value(), c.list) << c.body;
    if (!games) {
      EXPECT_TRUE(games.error().message.starts_with(kNotAList)) << c.body;
    }
  }
}

// A hostile or broken service: nesting past 32 is refused before it is built, and a list keeps at
// most 1,000 records (a body past its bound fails like any failed fetch: the network's test).
TEST(Feeds, HostileListsAreBounded) {
  std::string manyLines;
  for (int i = 0; i < 5000; ++i) manyLines += "0a0b\n";
  std::string manyStrings = "[";
  for (int i = 0; i < 5000; ++i) manyStrings += i ? ",\"0c\"" : "\"0c\"";
  manyStrings += "]";
  LogCapture log;
  EXPECT_FALSE(ParseHiveGames(std::string(1 << 20, '[')));
  EXPECT_EQ(ParseTolvaLinkGames(manyLines)->size(), 1000u);
  EXPECT_TRUE(log.Contains(
      "[poller] the text game list holds more than 1000 records; the rest are dropped"));
  EXPECT_EQ(ParseHiveGames(manyStrings)->size(), 1000u);
  EXPECT_TRUE(log.Contains(
      "[poller] the JSON game list holds 4000 records more than 1000; they are dropped"));
}

// The games of the last call that held any of `name`'s records, or of the last call.
size_t GamesOfLastCall(RecordingSink& sink) {
  auto calls = sink.Calls();
  return calls.empty() ? 0 : calls.back().games.size();
}

TEST(Poller, EachListAtOnceThenACycleAfterItsAnswer) {
  FakeNetwork network;  // the JSON list fails
  network.Set(Request::kTextGameList, "0a0b");
  RecordingSink sink;
  Timings timings;
  timings.pollCycle = std::chrono::milliseconds(100);
  auto start = std::chrono::steady_clock::now();
  Poller poller(sink, network, timings);
  ASSERT_TRUE(testkit::Eventually([&] { return GamesOfLastCall(sink) == 1; }));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  ASSERT_TRUE(network.WaitFor(Request::kTextGameList, 3));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 2 * timings.pollCycle);
}

// A list that hangs costs its own games, not the other's: the healthy list's games and their
// changes reach the advertiser within a cycle, as if the other were not there.
TEST(Poller, AHungListDelaysNobodyElse) {
  FakeServices services;
  services.Set(std::string(service::paths::kTextGameList),
               FakeReply{.body = "0a0b", .delay = std::chrono::seconds(30)});
  services.Set(std::string(service::paths::kJsonGameList), FakeReply{.body = R"(["0c"])"});
  const testkit::HttpServices http(services, std::nullopt);  // the poller's own limit applies
  RecordingSink sink;
  Timings timings{.pollCycle = std::chrono::milliseconds(100),
                  .feedRequestLimit = std::chrono::seconds(20)};
  LogCapture log;
  Poller poller(sink, http.network, timings);
  auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(testkit::Eventually([&] { return GamesOfLastCall(sink) == 1; }));
  services.Set(std::string(service::paths::kJsonGameList), FakeReply{.body = R"(["0c", "0d"])"});
  ASSERT_TRUE(testkit::Eventually([&] { return GamesOfLastCall(sink) == 2; }));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_FALSE(log.Contains("the text game list could not be loaded"));  // still waiting
}

// A service that fails every other answer does not make its games blink; one that stays down
// loses them after two failures. Each failure and recovery is one line, not one per cycle.
TEST(Poller, AFailingListKeepsItsLastGamesTwoFailuresAndSaysSoOnce) {
  FakeServices services;
  std::atomic<int> asked = 0;
  std::atomic<bool> down = false;
  services.SetHandler(std::string(service::paths::kJsonGameList), [&](const simnet::FakeRequest&) {
    bool fails = down || ++asked % 2 == 0;
    return fails ? FakeReply{.body = "busy", .status = 503} : FakeReply{.body = R"(["0c"])"};
  });
  services.Set(std::string(service::paths::kTextGameList), FakeReply{.body = ""});
  const testkit::HttpServices http(services);
  RecordingSink sink;
  std::mutex mu;
  std::vector<FeedHealth> told;
  LogCapture log;
  Poller poller(sink, http.network, Timings{.pollCycle = std::chrono::milliseconds(20)}, {},
                [&](Feed feed, const FeedHealth& health) {
                  std::lock_guard lock(mu);
                  if (feed == Feed::kJsonList) told.push_back(health);
                });
  ASSERT_TRUE(testkit::Eventually([&] { return asked >= 10; }));
  down = true;
  ASSERT_TRUE(testkit::Eventually([&] { return GamesOfLastCall(sink) == 0; }));
  auto calls = sink.Calls();
  size_t first = 0;
  while (calls[first].games.empty()) ++first;  // before the first answer
  size_t shown = 0;
  for (size_t i = first; i < calls.size() && shown < 10; ++i) {
    if (calls[i].games.size() == 1) {
      ++shown;
    } else {
      ADD_FAILURE() << "the games blinked out at call " << i;
    }
  }
  // The health of that answer is told just after its games are handed over.
  const std::string gone =
      "The JSON game list could not be loaded (the server answered 503) \u2014 retrying";
  EXPECT_TRUE(testkit::Eventually([&] {
    std::lock_guard lock(mu);
    return !told.empty() && !told.back().ok && told.back().reason == gone;
  }));
  EXPECT_LE(log.Count("[feeds] the JSON game list could not be loaded: HTTP 503"), 2);
  EXPECT_LE(log.Count("[feeds] the JSON game list is back after 1 failed attempt"), 1);
}

TEST(Poller, RetryAfterIsHonouredUpToFiveMinutes) {
  using std::chrono::seconds;
  Duration cycle = std::chrono::seconds(5);
  auto after = [](std::optional<seconds> wait) { return Error{.retryAfter = wait}; };
  EXPECT_EQ(NextFetchPause(cycle, nullptr), cycle);
  Error unsaid = after(std::nullopt), soon = after(seconds(1)), later = after(seconds(120)),
        never = after(seconds(86400));
  EXPECT_EQ(NextFetchPause(cycle, &unsaid), cycle);
  EXPECT_EQ(NextFetchPause(cycle, &soon), cycle);
  EXPECT_EQ(NextFetchPause(cycle, &later), seconds(120));
  EXPECT_EQ(NextFetchPause(cycle, &never), std::chrono::minutes(5));

  // Over HTTP: a 503 that asks for two minutes is asked again no sooner.
  FakeServices services;
  services.Set(std::string(service::paths::kJsonGameList),
               FakeReply{.body = "later", .status = 503, .headers = {{"Retry-After", "120"}}});
  services.Set(std::string(service::paths::kTextGameList), FakeReply{.body = ""});
  const testkit::HttpServices http(services);
  RecordingSink sink;
  Poller poller(sink, http.network, Timings{.pollCycle = std::chrono::milliseconds(20)});
  ASSERT_TRUE(services.WaitForRequests(std::string(service::paths::kTextGameList), 20));
  EXPECT_EQ(services.RequestsTo(std::string(service::paths::kJsonGameList)).size(), 1u);
}

// Only the page shows the game details, which can be megabytes: with no page looking they are
// not fetched at all; a page that asks gets them at once, then once a cycle while it asks.
TEST(Poller, TheDetailsAreFetchedOnlyWhileAPageAsks) {
  FakeServices services;
  const std::string details(service::paths::kAllGames), text(service::paths::kTextGameList);
  services.Set(details, FakeReply{.body = "[]"});
  services.Set(text, FakeReply{.body = ""});
  services.Set(std::string(service::paths::kJsonGameList), FakeReply{.body = "[]"});
  const testkit::HttpServices http(services);
  RecordingSink sink;
  std::atomic<int> got = 0;
  Poller poller(sink, http.network,
                Timings{.pollCycle = std::chrono::milliseconds(20),
                        .detailsInterest = std::chrono::milliseconds(300)},
                [&](const std::string&) {
                  ++got;
                  return true;
                });
  ASSERT_TRUE(services.WaitForRequests(text, 10));
  EXPECT_EQ(services.RequestsTo(details).size(), 0u);
  auto asked = std::chrono::steady_clock::now();
  poller.WantDetails();
  ASSERT_TRUE(testkit::Eventually([&] { return got >= 1; }));
  EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(1));
  ASSERT_TRUE(testkit::Eventually([&] {  // a cycle later, again, while the page asks
    poller.WantDetails();
    return services.RequestsTo(details).size() >= 3;
  }));
  EXPECT_EQ(got, 1);  // the same answer each time: read once
  // The page is gone: once its interest lapses, the details are asked no more.
  ASSERT_TRUE(testkit::Eventually([&] {
    size_t before = services.RequestsTo(details).size();
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    return services.RequestsTo(details).size() == before;
  }));
}

// The details may take long to come whole (half a minute), but a service that sends nothing for a
// while has hung: that request is given up, so details back after an outage come within a cycle
// or so, not after the whole limit; meanwhile the wait is known (the page names it). A 200 that
// is no details is a failure, not a good answer.
TEST(Poller, HungDetailsAreAskedAgainAtOnceAndJunkIsAFailure) {
  FakeServices services;
  const std::string details(service::paths::kAllGames);
  services.Set(details, FakeReply{.body = "[]", .delay = std::chrono::seconds(30)});
  services.Set(std::string(service::paths::kTextGameList), FakeReply{.body = ""});
  services.Set(std::string(service::paths::kJsonGameList), FakeReply{.body = "[]"});
  const testkit::HttpServices http(services, std::nullopt);
  RecordingSink sink;
  std::mutex mu;
  std::vector<FeedHealth> told;
  std::atomic<int> good = 0;
  Poller poller(
      sink, http.network,
      Timings{.pollCycle = std::chrono::seconds(2),
              .gameInfoSilenceLimit = std::chrono::seconds(1)},
      [&](const std::string& body) { return body == "[]" && ++good > 0; },
      [&](Feed feed, const FeedHealth& health) {
        std::lock_guard lock(mu);
        if (feed == Feed::kGameInfo) told.push_back(health);
      });
  poller.WantDetails();
  ASSERT_TRUE(services.WaitForRequests(details, 1));
  EXPECT_TRUE(testkit::Eventually([&] { return poller.DetailsAwaitedSince().has_value(); }));
  // Hung: given up after a second of silence and asked again; the wait goes on across the retry.
  ASSERT_TRUE(services.WaitForRequests(details, 2));
  EXPECT_TRUE(poller.DetailsAwaitedSince().has_value());
  services.Set(details, FakeReply{.body = "[]"});  // healed, with a request still hanging
  auto healed = std::chrono::steady_clock::now();
  ASSERT_TRUE(testkit::Eventually(
      [&] {
        poller.WantDetails();
        return good == 1;
      },
      std::chrono::seconds(40)));
  EXPECT_LT(std::chrono::steady_clock::now() - healed, std::chrono::seconds(8));
  EXPECT_TRUE(testkit::Eventually([&] { return !poller.DetailsAwaitedSince(); }));
  // The health of that answer is told just after it is taken.
  EXPECT_TRUE(testkit::Eventually([&] {
    std::lock_guard lock(mu);
    return !told.empty() && told.back().ok;
  }));
  {
    std::lock_guard lock(mu);
    ASSERT_GE(told.size(), 2u);
    EXPECT_EQ(told.front().reason,
              "The game details could not be loaded (the server did not answer in time) "
              "\u2014 retrying");
  }
  // Junk with a 200: a failure, and the last good details stay.
  services.Set(details, FakeReply{.body = "<html>maintenance</html>"});
  EXPECT_TRUE(testkit::Eventually(
      [&] {
        poller.WantDetails();
        std::lock_guard lock(mu);
        return !told.back().ok;
      },
      std::chrono::seconds(15)));
  std::lock_guard lock(mu);
  EXPECT_EQ(told.back().reason,
            "The game details could not be loaded (its answer was not the game details) "
            "\u2014 retrying");
  EXPECT_EQ(good, 1);
}

// A logout stops the poller in the middle of a request that would take half a minute.
TEST(Poller, StopEndsTheRequestUnderWay) {
  FakeServices services;
  const std::string text(service::paths::kTextGameList);
  services.Set(text, FakeReply{.body = "0a0b", .delay = std::chrono::seconds(30)});
  const testkit::HttpServices http(services, std::nullopt);
  RecordingSink sink;
  Poller poller(sink, http.network, Timings{});
  ASSERT_TRUE(services.WaitForRequests(text, 1));
  auto start = std::chrono::steady_clock::now();
  poller.Stop();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

}  // namespace
}  // namespace quorvane::feeds
