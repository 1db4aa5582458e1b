#include "feeds/poller.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "platform/log.h"
#include "service/endpoints.h"
#include "simnet/fake_services.h"
#include "testkit/log_capture.h"

namespace quorvane::feeds {
namespace {

using protocol::Bytes;
using simnet::FakeReply;
using simnet::FakeServices;
namespace paths = service::paths;
using namespace std::string_literals;

const std::string kText(paths::kTextGameList);
const std::string kJson(paths::kJsonGameList);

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

const HttpClient kClient(std::chrono::seconds(2));

TEST(Feeds, TextListTrimsAndSkipsBlankLines) {
  FakeServices services;
  services.Set(kText, FakeReply{.body = "AB01\r\n\r\n  cd02 \r\nab0\nab0g12\n\0zz"s});
  auto games = FetchTolvaLinkGames(kClient, services.Endpoints());
  ASSERT_EQ(games.size(), 5u);
  EXPECT_EQ(games[0].packet, (Bytes{0xAB, 0x01}));
  EXPECT_EQ(games[1].packet, (Bytes{0xCD, 0x02}));
  EXPECT_EQ(games[2].packet, (Bytes{0xAB}));  // odd final digit dropped
  EXPECT_EQ(games[3].packet, (Bytes{0xAB}));  // invalid character ends the record
  EXPECT_TRUE(games[4].packet.empty());       // a NUL byte is no hex digit
  for (auto& g : games) EXPECT_TRUE(g.isTolvaLink);
}

TEST(Feeds, JsonListKeepsEveryStringInOrder) {
  FakeServices services;
  services.Set(kJson, FakeReply{.body = R"(["ab01", "", "zz", null])"});
  auto games = FetchHiveGames(kClient, services.Endpoints());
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
    FakeServices services;
    services.Set(kJson, FakeReply{.body = c.body, .status = 502});
    LogCapture log;
    EXPECT_TRUE(FetchHiveGames(kClient, services.Endpoints()).empty()) << c.body;
    EXPECT_EQ(log.Contains("error decoding hive games: "), c.logged) << c.body;
  }
}

TEST(Feeds, UnreachableListsAreLoggedAndCostOnlyTheirRecords) {
  FakeServices services;
  services.Set(kJson, FakeReply{.body = R"(["0102", "0304"])"});
  services.Set(kText, FakeReply{.drop = true});
  LogCapture log;
  RecordingSink sink;
  Timings timings;
  timings.pollCycle = std::chrono::milliseconds(50);
  {
    Poller poller(sink, services.Endpoints(), timings);
    ASSERT_TRUE(sink.WaitForCalls(1));
  }
  auto calls = sink.Calls();
  ASSERT_EQ(calls[0].games.size(), 2u);
  EXPECT_EQ(calls[0].games[1].packet, (Bytes{0x03, 0x04}));
  EXPECT_TRUE(log.Contains("error listing tolvalink games: "));
}

// A hostile or broken service: a body past its bound fails like any failed fetch, nesting past 32
// is refused before it is built, and a list keeps at most 1,000 records.
TEST(Feeds, HostileListsAreBounded) {
  std::string manyLines;
  for (int i = 0; i < 5000; ++i) manyLines += "0a0b\n";
  std::string manyStrings = "[";
  for (int i = 0; i < 5000; ++i) manyStrings += i ? ",\"0c\"" : "\"0c\"";
  manyStrings += "]";
  struct Case {
    const char* name;
    std::string path, body;
    size_t games;
    const char* logged;
  };
  std::vector<Case> cases = {
      {"text list past 4 MiB", kText, std::string((4 << 20) + 1, 'a'), 0,
       "error listing tolvalink games: GET "},
      {"JSON list past 4 MiB", kJson, std::string((4 << 20) + 1, '['), 0,
       "error listing hive games: GET "},
      {"brackets nested past 32", kJson, std::string(1 << 20, '['), 0,
       "error decoding hive games: invalid or too deeply nested JSON"},
      {"5,000 text lines", kText, manyLines, 1000,
       "[poller] the text game list holds more than 1000 records; the rest are dropped"},
      {"5,000 JSON records", kJson, manyStrings, 1000,
       "[poller] the JSON game list holds 4000 records more than 1000; they are dropped"},
  };
  for (const Case& c : cases) {
    FakeServices services;
    services.Set(c.path, FakeReply{.body = c.body});
    LogCapture log;
    auto games = c.path == kText ? FetchTolvaLinkGames(kClient, services.Endpoints())
                                 : FetchHiveGames(kClient, services.Endpoints());
    EXPECT_EQ(games.size(), c.games) << c.name;
    EXPECT_TRUE(log.Contains(c.logged)) << c.name;
  }
}

TEST(Poller, FirstCycleAtOnceThenPausesAfterEachCycle) {
  FakeServices services;  // the JSON list answers a 404 page
  services.Set(kText, FakeReply{.body = "0a0b"});
  RecordingSink sink;
  Timings timings;
  timings.pollCycle = std::chrono::milliseconds(100);
  auto start = std::chrono::steady_clock::now();
  Poller poller(sink, services.Endpoints(), timings);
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
  services.Set(kText, FakeReply{.body = "0a0b", .delay = std::chrono::seconds(30)});
  services.Set(kJson, FakeReply{.body = R"(["0c"])"});
  RecordingSink sink;
  Timings timings;
  timings.feedRequestLimit = std::chrono::milliseconds(200);
  LogCapture log;
  Poller poller(sink, services.Endpoints(), timings);
  ASSERT_TRUE(sink.WaitForCalls(1));
  EXPECT_EQ(sink.Calls()[0].games.size(), 1u);
  EXPECT_TRUE(log.Contains("error listing tolvalink games: "));
}

}  // namespace
}  // namespace quorvane::feeds
