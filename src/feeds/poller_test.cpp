#include "feeds/poller.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "base/log.h"
#include "simnet/fake_services.h"
#include "testkit/fake_network.h"
#include "testkit/http_services.h"
#include "testkit/log_capture.h"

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
  FakeNetwork network;
  network.Set(Request::kTextGameList, "AB01\r\n\r\n  cd02 \r\nab0\nab0g12\n\0zz"s);
  auto games = FetchTolvaLinkGames(network);
  ASSERT_EQ(games.size(), 5u);
  EXPECT_EQ(games[0].packet, (Bytes{0xAB, 0x01}));
  EXPECT_EQ(games[1].packet, (Bytes{0xCD, 0x02}));
  EXPECT_EQ(games[2].packet, (Bytes{0xAB}));  // odd final digit dropped
  EXPECT_EQ(games[3].packet, (Bytes{0xAB}));  // invalid character ends the record
  EXPECT_TRUE(games[4].packet.empty());       // a NUL byte is no hex digit
  for (auto& g : games) EXPECT_TRUE(g.isTolvaLink);
}

TEST(Feeds, JsonListKeepsEveryStringInOrder) {
  FakeNetwork network;
  network.Set(Request::kJsonGameList, R"(["ab01", "", "zz", null])");
  auto games = FetchHiveGames(network);
  ASSERT_EQ(games.size(), 4u);
  EXPECT_EQ(games[0].packet, (Bytes{0xAB, 0x01}));
  EXPECT_TRUE(games[1].packet.empty());
  EXPECT_TRUE(games[2].packet.empty());
  for (auto& g : games) EXPECT_FALSE(g.isTolvaLink);
}

TEST(Feeds, JsonListErrors) {
  struct Case {
    std::string body;
    bool logged;
  };
  for (const Case& c : {Case{"null", false}, Case{"<html>502</html>", true}, Case{"{}", true},
                        Case{"[1, 2]", true}, Case{std::string("[\"ab\0", 5), true}}) {
    FakeNetwork network;
    network.Set(Request::kJsonGameList, c.body);
    LogCapture log;
    EXPECT_TRUE(FetchHiveGames(network).empty()) << c.body;
    EXPECT_EQ(log.Contains("error decoding hive games: "), c.logged) << c.body;
  }
}

TEST(Feeds, UnreachableListsAreLoggedAndCostOnlyTheirRecords) {
  FakeNetwork network;
  network.Set(Request::kJsonGameList, R"(["0102", "0304"])");
  network.Set(Request::kTextGameList, Fail("connection reset"));
  LogCapture log;
  RecordingSink sink;
  Timings timings;
  timings.pollCycle = std::chrono::milliseconds(50);
  {
    Poller poller(sink, network, timings);
    ASSERT_TRUE(sink.WaitForCalls(1));
  }
  auto calls = sink.Calls();
  ASSERT_EQ(calls[0].games.size(), 2u);
  EXPECT_EQ(calls[0].games[1].packet, (Bytes{0x03, 0x04}));
  EXPECT_TRUE(log.Contains("error listing tolvalink games: connection reset"));
}

// A hostile or broken service: nesting past 32 is refused before it is built, and a list keeps at
// most 1,000 records (a body past its bound fails like any failed fetch: the network's test).
TEST(Feeds, HostileListsAreBounded) {
  std::string manyLines;
  for (int i = 0; i < 5000; ++i) manyLines += "0a0b\n";
  std::string manyStrings = "[";
  for (int i = 0; i < 5000; ++i) manyStrings += i ? ",\"0c\"" : "\"0c\"";
  manyStrings += "]";
  struct Case {
    const char* name;
    Request list;
    std::string body;
    size_t games;
    const char* logged;
  };
  std::vector<Case> cases = {
      {"brackets nested past 32", Request::kJsonGameList, std::string(1 << 20, '['), 0,
       "error decoding hive games: invalid or too deeply nested JSON"},
      {"5,000 text lines", Request::kTextGameList, manyLines, 1000,
       "[poller] the text game list holds more than 1000 records; the rest are dropped"},
      {"5,000 JSON records", Request::kJsonGameList, manyStrings, 1000,
       "[poller] the JSON game list holds 4000 records more than 1000; they are dropped"},
  };
  for (const Case& c : cases) {
    FakeNetwork network;
    network.Set(c.list, c.body);
    LogCapture log;
    auto games =
        c.list == Request::kTextGameList ? FetchTolvaLinkGames(network) : FetchHiveGames(network);
    EXPECT_EQ(games.size(), c.games) << c.name;
    EXPECT_TRUE(log.Contains(c.logged)) << c.name;
  }
}

TEST(Poller, FirstCycleAtOnceThenPausesAfterEachCycle) {
  FakeNetwork network;  // the JSON list fails
  network.Set(Request::kTextGameList, "0a0b");
  RecordingSink sink;
  Timings timings;
  timings.pollCycle = std::chrono::milliseconds(100);
  auto start = std::chrono::steady_clock::now();
  Poller poller(sink, network, timings);
  ASSERT_TRUE(sink.WaitForCalls(3));
  poller.Stop();
  auto calls = sink.Calls();
  EXPECT_LT(calls[0].at - start, std::chrono::milliseconds(1000));
  for (size_t i = 1; i < calls.size(); ++i) {
    EXPECT_GE(calls[i].at - calls[i - 1].at, timings.pollCycle);
  }
  EXPECT_EQ(calls[0].games.size(), 1u);
}

TEST(Poller, StalledRequestEndsAtTheFeedLimit) {
  FakeServices services;
  services.Set(std::string(service::paths::kTextGameList),
               FakeReply{.body = "0a0b", .delay = std::chrono::seconds(30)});
  services.Set(std::string(service::paths::kJsonGameList), FakeReply{.body = R"(["0c"])"});
  const testkit::HttpServices http(services, std::nullopt);  // the poller's own limit applies
  RecordingSink sink;
  Timings timings;
  // Far below the stall, far above what the other list takes on a loaded machine.
  timings.feedRequestLimit = std::chrono::seconds(2);
  LogCapture log;
  Poller poller(sink, http.network, timings);
  ASSERT_TRUE(sink.WaitForCalls(1));
  EXPECT_EQ(sink.Calls()[0].games.size(), 1u);
  EXPECT_TRUE(log.Contains("error listing tolvalink games: "));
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
