#include "service/http_network.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include "service/reply_limits.h"
#include "simnet/fake_services.h"
#include "testkit/log_capture.h"

namespace quorvane::service {
namespace {

using simnet::FakeReply;
using simnet::FakeServices;

// Each host on a server of its own, so that a request shows where it went.
struct Hosts {
  FakeServices web, account, fallback, gameinfo;
  // Members are built in this order: the endpoints need the servers' URLs, and the network holds
  // references to endpoints and client, so it comes last and is destroyed first.
  Endpoints endpoints{web.Url(), account.Url(), fallback.Url(), gameinfo.Url()};
  HttpClient client{std::chrono::seconds(5)};
  HttpNetwork network{endpoints, client};
};

TEST(HttpNetwork, EachRequestGoesToItsHostPathAndForm) {
  Hosts h;
  const HttpNetwork& n = h.network;
  // The space, the ampersands and the negative session key below make sure that the forms are
  // escaped and the key is printed signed.
  const Credentials who{"u", "p w"};
  const Account account{"P", -5};
  const Announcement game{.hostCounter = 0x01000002,
                          .entryKey = 77,
                          .gamename = "dota & co",
                          .statString = {0x01, 0xAB},
                          .port = 6113,
                          .mapGameType = 9};
  // Announce and SpoofCheck return nothing, so the wrappers give a fixed reply that lets them
  // share the table; for these two the checks that count are on the recorded request.
  auto announce = [&] {
    n.Announce(account, game);
    return Reply("answered");
  };
  auto spoofCheck = [&] {
    n.SpoofCheck(account, "dota");
    return Reply("answered");
  };
  using enum AccountHost;
  struct Case {
    const char* name;
    std::function<Reply()> send;
    FakeServices* host;
    std::string method, path, body;  // the form as sent
  };
  // Expected forms list their fields by name, whatever order the code gives them in: Announce puts
  // username first, and it arrives last.
  const std::string credentials = "password=p+w&username=u";
  std::vector<Case> cases = {
      {"login", [&] { return n.Login(kAccount, who); }, &h.account, "POST", "/corv-login",
       credentials},
      {"login, web site", [&] { return n.Login(kWeb, who); }, &h.web, "POST", "/corv-login",
       credentials},
      {"login, fallback", [&] { return n.Login(kAccountFallback, who); }, &h.fallback, "POST",
       "/corv-login", credentials},
      {"signup", [&] { return n.Signup(kAccount, who); }, &h.account, "POST", "/corv-signup",
       credentials},
      {"signup, web site", [&] { return n.Signup(kWeb, who); }, &h.web, "POST", "/corv-signup",
       credentials},
      {"validate", [&] { return n.Validate(account, "k&y"); }, &h.account, "POST", "/corv-validate",
       "key=k%26y&sessionkey=-5&username=P"},
      {"JSON game list", [&] { return n.JsonGameList(); }, &h.account, "GET", "/games", ""},
      {"version", [&] { return n.Version(); }, &h.web, "GET", "/tolvalink/quorvane_version.php",
       ""},
      {"motd", [&] { return n.Motd(); }, &h.web, "GET", "/tolvalink/quorvane_motd.php", ""},
      {"text game list", [&] { return n.TextGameList(); }, &h.web, "GET", "/tolvalink/list.php",
       ""},
      {"third-party bots", [&] { return n.ThirdPartyBots(); }, &h.web, "GET",
       "/tolvalink/quorvane_thirdpartymap.php", ""},
      {"slots", [&] { return n.GameSlots("7 &x=1"); }, &h.web, "GET", "/forum/slots_fast.php", ""},
      {"all games", [&] { return n.AllGames(); }, &h.gameinfo, "GET", "/allgames", ""},
      {"announce", announce, &h.account, "POST", "/corv-announce",
       "entrykey=77&gamename=dota+%26+co&hostcounter=16777218&mapgametype=9&port=6113&"
       "sessionkey=-5&statstring=01ab&username=P"},
      {"spoof check", spoofCheck, &h.account, "POST", "/spoofcheck",
       "gamename=dota&sessionkey=-5&username=P"},
  };
  for (const Case& c : cases) {
    // Only a 2xx answer is an answer: an error page fails like a request that got nothing.
    for (int status : {503, 404, 500}) {
      // The page is not JSON, so the account posts fail on it too, although they accept an error
      // status that comes with a reason.
      c.host->Set(c.path, FakeReply{.body = "<html>error page</html>", .status = status});
      Reply refused = c.send();
      if (c.name == std::string("announce") || c.name == std::string("spoof check")) continue;
      ASSERT_FALSE(refused) << c.name << " " << status;
      EXPECT_EQ(refused.error().message, "HTTP " + std::to_string(status)) << c.name;
    }
    c.host->Set(c.path, FakeReply{.body = "answered", .status = 201});
    Reply reply = c.send();
    ASSERT_TRUE(reply) << c.name << ": " << reply.error().message;
    EXPECT_EQ(*reply, "answered") << c.name;
    auto sent = c.host->RequestsTo(c.path);
    ASSERT_EQ(sent.size(), 4u) << c.name;
    EXPECT_EQ(sent.back().method, c.method) << c.name;
    EXPECT_EQ(sent.back().body, c.body) << c.name;
  }
  size_t total = h.web.Requests().size() + h.account.Requests().size() +
                 h.fallback.Requests().size() + h.gameinfo.Requests().size();
  // Each of the 15 cases sends three requests that meet an error and one that is answered, 60 in
  // all; a request sent to a second host as well would raise the sum.
  EXPECT_EQ(total, 4 * cases.size());  // each went to its one host only
  // Only the start is compared, since the time changes from run to run.
  auto slots = h.web.RequestsTo("/forum/slots_fast.php").at(0).query;
  EXPECT_TRUE(slots.starts_with("id=7+%26x%3D1&time=")) << slots;
  EXPECT_EQ(n.Where(AccountRequest::kSignup, kWeb), h.web.Url() + "/corv-signup");
}

// The account service may refuse with a status of its own and say why: that is its answer (the
// login falls back to no other host), unlike an error page.
TEST(HttpNetwork, AnAccountRefusalWithItsReasonIsAnAnswer) {
  Hosts h;
  h.account.Set("/corv-login", FakeReply{.body = R"({"error":"wrong password"})", .status = 403});
  auto login = h.network.Login(AccountHost::kAccount, {"u", "p"});
  ASSERT_TRUE(login);
  EXPECT_EQ(*login, R"({"error":"wrong password"})");
  // An empty reason is no reason, so this fails as a plain "HTTP 500".
  h.account.Set("/corv-login", FakeReply{.body = R"({"error":""})", .status = 500});
  EXPECT_FALSE(h.network.Login(AccountHost::kAccount, {"u", "p"}));
  // A reason in JSON doesn't help a GET: only posts count refusals as answers.
  h.web.Set("/tolvalink/list.php", FakeReply{.body = R"({"error":"x"})", .status = 503});
  EXPECT_FALSE(h.network.TextGameList());
}

// An answer past what it can carry fails like any failed request, instead of filling the memory.
TEST(HttpNetwork, AnswersAreBoundedByWhatTheyCarry) {
  Hosts h;
  struct Case {
    const char* name;
    std::function<Reply(const Network&)> call;
    FakeServices* host;
    std::string path;
    size_t bound;
  };
  std::vector<Case> cases = {
      {"login",
       [](auto& n) {
         return n.Login(AccountHost::kAccount, {"u", "p"});
       },
       &h.account, "/corv-login", kMaxReplyBytes},
      {"version", [](auto& n) { return n.Version(); }, &h.web, "/tolvalink/quorvane_version.php",
       kMaxReplyBytes},
      {"slots", [](auto& n) { return n.GameSlots("1"); }, &h.web, "/forum/slots_fast.php",
       kMaxSlotsBytes},
      {"all games", [](auto& n) { return n.AllGames(); }, &h.gameinfo, "/allgames", kMaxListBytes},
  };
  for (const Case& c : cases) {
    // A body of exactly the bound still passes; one byte more, below, fails. For the version that
    // is 65536 against 65537 bytes.
    c.host->Set(c.path, FakeReply{.body = std::string(c.bound, 'a')});
    EXPECT_TRUE(c.call(h.network)) << c.name;
    c.host->Set(c.path, FakeReply{.body = std::string(c.bound + 1, 'a')});
    Reply reply = c.call(h.network);
    ASSERT_FALSE(reply) << c.name;
    EXPECT_NE(reply.error().message.find("response body too large"), std::string::npos)
        << c.name << ": " << reply.error().message;
  }
}

// A text list past the bound keeps its first records, those that came whole, and says once that
// it was cut.
TEST(HttpNetwork, ALongTextListKeepsTheRecordsWithinTheBound) {
  Hosts h;
  const std::string record = std::string(290, 'a') + "\n";
  std::string list;
  while (list.size() <= kMaxListBytes) list += record;  // 14,464 records, just past 4 MiB
  h.web.Set("/tolvalink/list.php", FakeReply{.body = list});
  LogCapture log;
  // The second round finds the list too long again but must not log it again.
  for (int cycle = 0; cycle < 2; ++cycle) {
    Reply reply = h.network.TextGameList();
    ASSERT_TRUE(reply) << reply.error().message;
    // A record is 291 bytes, so 4194304 / 291 gives 14413 whole records, or 4194183 bytes; the 121
    // bytes of the next one are cut away.
    EXPECT_EQ(reply->size(), kMaxListBytes / record.size() * record.size());
    EXPECT_TRUE(reply->ends_with(record));
  }
  EXPECT_EQ(log.Count("[poller] the text game list is longer than 4194304 bytes"), 1);
  // One record longer than the bound: nothing whole came.
  h.web.Set("/tolvalink/list.php", FakeReply{.body = std::string(kMaxListBytes + 1, 'a')});
  // With no newline in the part that came, the reply is an empty success and not an error.
  EXPECT_EQ(h.network.TextGameList(), "");
}

// Each feed is asked again with the validators of its last answer; a 304 gives that answer back,
// and an answer without validators is asked for whole the next time.
TEST(HttpNetwork, AnUnchangedFeedIsNotDownloadedAgain) {
  Hosts h;
  std::atomic<bool> versioned = true;
  auto conditional = [&](const std::string& body) {
    return [&versioned, body](const simnet::FakeRequest& r) {
      if (!versioned) return FakeReply{.body = body + "!"};
      if (r.ifNoneMatch == "\"7\"") return FakeReply{.status = 304};
      return FakeReply{.body = body, .headers = {{"ETag", "\"7\""}}};
    };
  };
  h.gameinfo.SetHandler(std::string(paths::kAllGames), conditional("{\"games\":[]}"));
  h.web.SetHandler(std::string(paths::kTextGameList), conditional("0a0b\n"));
  h.account.SetHandler(std::string(paths::kJsonGameList), conditional("[\"0a0b\"]"));
  struct Feed {
    std::function<Reply()> ask;
    FakeServices& server;
    std::string path, body;
  };
  const Feed feeds[] = {
      {[&] { return h.network.AllGames(); }, h.gameinfo, std::string(paths::kAllGames),
       "{\"games\":[]}"},
      {[&] { return h.network.TextGameList(); }, h.web, std::string(paths::kTextGameList),
       "0a0b\n"},
      {[&] { return h.network.JsonGameList(); }, h.account, std::string(paths::kJsonGameList),
       "[\"0a0b\"]"},
  };
  for (const Feed& f : feeds) {
    versioned = true;
    EXPECT_EQ(f.ask(), f.body) << f.path;
    EXPECT_EQ(f.ask(), f.body) << f.path;  // the 304
    auto asked = f.server.RequestsTo(f.path);
    ASSERT_EQ(asked.size(), 2u) << f.path;
    EXPECT_EQ(asked[0].ifNoneMatch, "") << f.path;
    EXPECT_EQ(asked[1].ifNoneMatch, "\"7\"") << f.path;
    versioned = false;  // the service stops giving validators: nothing is kept
    EXPECT_EQ(f.ask(), f.body + "!") << f.path;
    (void)f.ask();  // the answer is not the point: what the next request sends is
    EXPECT_EQ(f.server.RequestsTo(f.path).back().ifNoneMatch, "") << f.path;
  }
}

// A task's network has its own limit, and its stop ends a request under way and every later one.
TEST(HttpNetwork, ATaskNetworkEndsAtItsLimitAndAtItsStop) {
  Hosts h;
  h.web.Set("/tolvalink/list.php", FakeReply{.body = "late", .delay = std::chrono::seconds(30)});
  StopSignal never;
  auto limited = h.network.ForTask(std::chrono::milliseconds(200), never);
  EXPECT_FALSE(limited->TextGameList());

  StopSignal stop;
  auto task = h.network.ForTask({}, stop);
  Reply reply;
  std::thread request([&] { reply = task->TextGameList(); });
  ASSERT_TRUE(h.web.WaitForRequests("/tolvalink/list.php", 2));
  auto stopped = std::chrono::steady_clock::now();
  stop.Stop();
  request.join();
  EXPECT_LT(std::chrono::steady_clock::now() - stopped, std::chrono::seconds(10));
  EXPECT_FALSE(reply);
  h.web.Set("/tolvalink/quorvane_version.php", FakeReply{.body = "1"});
  EXPECT_FALSE(task->Version());
  EXPECT_EQ(h.web.RequestsTo("/tolvalink/quorvane_version.php").size(), 0u);
}

}  // namespace
}  // namespace quorvane::service
