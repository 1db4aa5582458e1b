#include "page/ui_server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "assets/assets.h"
#include "base/log.h"
#include "files/files.h"
#include "testkit/log_capture.h"
#include "testkit/ui_fixture.h"
#include "testkit/waits.h"

namespace quorvane::page {

using testkit::UiFixture;
namespace {

using simnet::FakeReply;

TEST(UiServer, RoutesAreExactPathsAndEverythingElseIsAFile) {
  UiFixture f;
  f.services.Set("/tolvalink/quorvane_motd.php", FakeReply{.body = "  hello  \n"});
  auto motd = f.Get("/motd");
  ASSERT_TRUE(motd);
  EXPECT_EQ(motd->status, 200);
  EXPECT_EQ(motd->get_header_value("Content-Type"), "application/json");
  EXPECT_EQ(motd->body, R"({"motd":"hello"})");
  for (const char* path : {"/motd/", "/MOTD", "/nothing.js"}) {
    auto r = f.Get(path);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 404) << path;
  }
  auto page = f.Get("/");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  auto index = *assets::Asset("static/index.html");
  EXPECT_EQ(page->body, std::string(index.begin(), index.end()));
  EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");
  EXPECT_NE(page->get_header_value("Content-Security-Policy").find("script-src 'self'"),
            std::string::npos);
  auto gif = f.Get("/loading.gif");
  EXPECT_EQ(gif->get_header_value("Content-Type"), "image/gif");
  EXPECT_EQ(f.Get("/jquery.js")->body.size(), 87533u);
}

TEST(UiServer, VersionCheck) {
  UiFixture f;
  const std::string path = "/tolvalink/quorvane_version.php";
  struct Case {
    std::string body, reply;
  };
  for (const Case& c : {Case{"2018101903", R"({"up_to_date":false})"},
                        Case{"2018101902\n", R"({"up_to_date":true})"},
                        Case{"<html>oops</html>", R"({"up_to_date":true})"}}) {
    f.services.Set(path, FakeReply{.body = c.body});
    EXPECT_EQ(f.Get("/version")->body, c.reply) << c.body;
  }
  f.services.Set(path, FakeReply{.drop = true});
  auto failed = nlohmann::json::parse(f.Get("/version")->body);
  EXPECT_TRUE(failed["error"].get<std::string>().starts_with("version check failed: "));
  f.services.Set("/tolvalink/quorvane_motd.php", FakeReply{.body = " \n\t "});
  EXPECT_EQ(f.Post("/motd", {})->body, R"({"motd":""})");
}

TEST(UiServer, ForeignHostsOriginsAndHugeBodiesAreRefused) {
  UiFixture f;
  std::string port = std::to_string(f.server.Port());
  struct Case {
    httplib::Headers headers;
    int status;
  };
  for (const Case& c : {
           Case{{{"Host", "evil.example:" + port}}, 403},
           Case{{{"Origin", "http://evil.example"}}, 403},
           Case{{{"Origin", "null"}}, 403},
           Case{{{"Origin", "http://127.0.0.1:" + port}}, 200},
           Case{{{"Host", "localhost:" + port}, {"Origin", "http://localhost:" + port}}, 200},
       }) {
    auto r = f.Post("/get-config", {}, c.headers);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, c.status);
  }
  EXPECT_TRUE(f.services.Requests().empty());
  httplib::Client c(f.url);
  auto huge = c.Post("/login", f.WithKey({}), std::string(UiServer::kMaxBodyBytes + 1, 'a'),
                     "application/x-www-form-urlencoded");
  ASSERT_TRUE(huge);
  EXPECT_EQ(huge->status, 413);
  EXPECT_TRUE(f.services.Requests().empty());
}

TEST(UiServer, FormValuesComeFromTheBodyOnly) {
  UiFixture f;
  f.services.Set("/corv-signup", FakeReply{.body = "{}"});
  httplib::Client c(f.url);
  auto key = f.WithKey({});
  ASSERT_TRUE(c.Post("/signup?username=fromquery", key, "password=p&username=body&username=second",
                     "application/x-www-form-urlencoded"));
  ASSERT_TRUE(c.Post("/signup?username=q", key, "", "application/x-www-form-urlencoded"));
  ASSERT_TRUE(c.Post("/signup", key, "username=json", "text/plain"));
  auto sent = f.services.RequestsTo("/corv-signup");
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].form, (Form{{"password", "p"}, {"username", "body"}}));
  EXPECT_EQ(sent[1].form, (Form{{"password", ""}, {"username", ""}}));
  EXPECT_EQ(sent[2].form, (Form{{"password", ""}, {"username", ""}}));
}

// The key travels in the address's fragment, which no server sees, and never as a cookie: a
// cookie would reach any other program listening on 127.0.0.1.
TEST(UiServer, TheLaunchAddressCarriesTheKeyInItsFragment) {
  UiFixture f;
  std::string launch = f.server.LaunchUrl();
  ASSERT_EQ(launch, f.url + "/#key=" + f.server.Key());
  EXPECT_EQ(f.server.Key().size(), 2 * UiServer::kKeyBytes);
  EXPECT_NE(f.server.Key(), UiServer(f.ui).Key());  // made anew for every server
  httplib::Client c(f.url);
  for (const char* path : {"/", "/index.js", "/purify.js"}) {
    auto file = c.Get(path);  // the page's files need no key
    ASSERT_TRUE(file) << path;
    EXPECT_EQ(file->status, 200) << path;
    EXPECT_FALSE(file->has_header("Set-Cookie")) << path;
  }
  auto withKey = f.Get("/get-config");
  ASSERT_TRUE(withKey);
  EXPECT_EQ(withKey->status, 200);
  EXPECT_FALSE(withKey->has_header("Set-Cookie"));
}

// Another local program, or a page in the user's browser, tries the API.
TEST(UiServer, RefusesRequestsWithoutTheKeyOrFromOtherSites) {
  UiFixture f;
  std::string wrongKey(f.server.Key().size(), 'a');
  std::string oldCookie = "quorvane_key=" + f.server.Key();
  struct Case {
    const char* name;
    std::string method, path;
    httplib::Headers headers;
    int status;
  };
  std::vector<Case> cases = {
      {"no key", "POST", "/set-config", {{kKeyHeader, ""}}, 403},
      {"wrong key", "POST", "/set-config", {{kKeyHeader, wrongKey}}, 403},
      {"key with more after it", "POST", "/set-config", {{kKeyHeader, f.server.Key() + "0"}}, 403},
      {"key as a cookie counts for nothing",
       "POST",
       "/set-config",
       {{kKeyHeader, ""}, {"Cookie", oldCookie}},
       403},
      {"key in the query counts for nothing",
       "POST",
       "/set-config?key=" + f.server.Key(),
       {{kKeyHeader, ""}},
       403},
      {"reading route without key", "GET", "/get-config", {{kKeyHeader, ""}}, 403},
      {"GET of a route that acts", "GET", "/set-config", {}, 405},
      {"HEAD of a route that acts", "HEAD", "/wc3-start", {}, 405},
      {"PUT of a route that acts", "PUT", "/login", {}, 405},
      {"cross-site", "POST", "/set-config", {{"Sec-Fetch-Site", "cross-site"}}, 403},
      {"same-site", "POST", "/set-config", {{"Sec-Fetch-Site", "same-site"}}, 403},
      {"same-origin", "POST", "/get-config", {{"Sec-Fetch-Site", "same-origin"}}, 200},
      {"typed by the user", "GET", "/get-config", {{"Sec-Fetch-Site", "none"}}, 200},
      {"a link from elsewhere opens the page",
       "GET",
       "/",
       {{"Sec-Fetch-Site", "cross-site"},
        {"Sec-Fetch-Mode", "navigate"},
        {"Sec-Fetch-Dest", "document"}},
       200},
      {"but not the API",
       "GET",
       "/get-config",
       {{"Sec-Fetch-Site", "cross-site"},
        {"Sec-Fetch-Mode", "navigate"},
        {"Sec-Fetch-Dest", "document"}},
       403},
      {"nor the page in another site's frame",
       "GET",
       "/",
       {{"Sec-Fetch-Site", "cross-site"},
        {"Sec-Fetch-Mode", "navigate"},
        {"Sec-Fetch-Dest", "iframe"}},
       403},
      {"nor a script of another site fetching it",
       "GET",
       "/",
       {{"Sec-Fetch-Site", "cross-site"}, {"Sec-Fetch-Mode", "cors"}, {"Sec-Fetch-Dest", "empty"}},
       403},

  };
  LogCapture log;
  for (const Case& c : cases) {
    httplib::Request req;
    req.method = c.method;
    req.path = c.path;
    req.headers = f.WithKey(c.headers);
    req.set_header("Content-Type", "application/x-www-form-urlencoded");
    req.body = c.method == "GET" || c.method == "HEAD" ? "" : "no_broadcast=yes";
    httplib::Client client(f.url);
    auto r = client.send(req);
    ASSERT_TRUE(r) << c.name;
    EXPECT_EQ(r->status, c.status) << c.name;
  }
  EXPECT_FALSE(std::filesystem::exists(f.ui.configFolders.user + "/cfg.json"));  // no effect
  // Refusals are counted, not logged one by one.
  EXPECT_TRUE(log.Contains("[ui] refused POST /set-config: no valid launch key"));
  EXPECT_LE(log.Count("[ui] refused"), 3);
  for (const auto& line : log.Lines()) EXPECT_EQ(line.find(f.server.Key()), std::string::npos);
}

// A chunked body has no length to check up front: it is refused before it is read.
TEST(UiServer, ChunkedBodiesAreRefusedUnread) {
  UiFixture f;
  auto conn = TcpConnection::Connect(Ipv4::Loopback(), f.server.Port(), std::chrono::seconds(2));
  ASSERT_TRUE(conn);
  std::string head = "POST /login HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(f.server.Port()) +
                     "\r\n" + kKeyHeader + ": " + f.server.Key() +
                     "\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                     "Transfer-Encoding: chunked\r\n\r\n1000\r\n" +
                     std::string(4096, 'a');
  ASSERT_TRUE((*conn)->WriteAll(
      std::span(reinterpret_cast<const std::uint8_t*>(head.data()), head.size())));
  // The rest of a 200 MiB body is never sent: the answer must come without it.
  (*conn)->SetReadDeadline(std::chrono::steady_clock::now() + std::chrono::seconds(5));
  std::string answer;
  std::uint8_t buf[512];
  while (answer.find("\r\n\r\n") == std::string::npos) {
    auto n = (*conn)->ReadSome(buf);
    ASSERT_TRUE(n && *n > 0);
    answer.append(reinterpret_cast<char*>(buf), *n);
  }
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 411 ")) << answer;
  EXPECT_TRUE(f.services.Requests().empty());
}

// Another local user's slow or idle connections: a request must arrive whole within the limit,
// and waits for it in front of the HTTP server, whose workers serve the page and the API beside
// them all the while.
TEST(UiServer, SlowAndIdleConnectionsNeverStarveThePage) {
  UiFixture f(std::chrono::milliseconds(500));
  auto connect = [&] {
    auto c = TcpConnection::Connect(Ipv4::Loopback(), f.server.Port(), std::chrono::seconds(2));
    EXPECT_TRUE(c);
    return std::move(*c);
  };
  auto bytes = [](const std::string& s) {
    return std::span(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
  };
  LogCapture log;
  std::vector<std::unique_ptr<TcpConnection>> slow;
  for (int i = 0; i < 16; ++i) {
    slow.push_back(connect());
    (void)slow.back()->WriteAll(bytes(
        "GET /index.js HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(f.server.Port()) + "\r\n"));
  }
  std::atomic<bool> done{false};
  std::thread trickle([&] {  // a header line every 100 ms, as long as the server lets them
    while (!done) {
      for (auto& c : slow) (void)c->WriteAll(bytes("X-Slow: 1\r\n"));
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  for (int i = 0; i < 3; ++i) {
    auto page = f.Get("/index.js");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    auto api = f.Get("/get-config");
    ASSERT_TRUE(api);
    EXPECT_EQ(api->status, 200);
  }
  for (auto& c : slow) EXPECT_TRUE(testkit::PeerCloses(*c));  // closed at the limit
  done = true;
  trickle.join();
  EXPECT_TRUE(log.Contains("[ui] closed a connection whose request did not arrive within 500 ms"));
}

// Any web page can send refused requests by the thousand: they cost the log a line a second at
// most, whatever their paths and sites.
TEST(UiServer, RefusedRequestsCannotFloodTheLog) {
  UiFixture f;
  LogCapture log;
  httplib::Client client(f.url);
  for (int i = 0; i < 300; ++i) {
    std::string site = i % 2 ? "cross-site" : "same-site";
    auto r = client.Post("/x" + std::to_string(i), {{"Sec-Fetch-Site", site}}, "", "text/plain");
    ASSERT_TRUE(r) << "request " << i << ": " << httplib::to_string(r.error());
    EXPECT_EQ(r->status, 403);
  }
  EXPECT_GE(log.Count("[ui] refused"), 1);
  EXPECT_LE(log.Count("[ui] refused"), 5);
  auto page = f.Get("/get-config");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
}

// The listening sockets this process holds (Linux: those of /proc/net/tcp in LISTEN whose
// descriptor is ours).
int ListeningSockets() {
  std::set<std::string> mine;
  for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    auto target = std::filesystem::read_symlink(fd.path(), ec).string();
    if (target.starts_with("socket:[")) mine.insert(target.substr(8, target.size() - 9));
  }
  std::ifstream table("/proc/net/tcp");
  std::string line;
  int count = 0;
  std::getline(table, line);
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
    fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
        timeout >> inode;
    if (state == "0A" && mine.count(inode)) ++count;
  }
  return count;
}

// One door: the page server listens on one port, the guarded one; nothing behind it can be
// reached without the guard's limits.
TEST(UiServer, TheGuardIsTheOnlyDoor) {
  if constexpr (kWindowsPaths) GTEST_SKIP() << "reads Linux's socket table";
  UiFixture f;
  int serving = ListeningSockets();
  f.server.Stop();
  EXPECT_EQ(ListeningSockets(), serving - 1);
}

// A quit stops the server, and with it every connection still open: the one that asked must
// have its answer first, or `quorvane --quit` cannot tell that it was heard.
TEST(UiServer, AQuitIsAnsweredBeforeTheServerStops) {
  UiFixture f;
  // Open before the quit: the stop closes it together with the one that asks.
  auto idle = TcpConnection::Connect(Ipv4::Loopback(), f.server.Port(), std::chrono::seconds(2));
  ASSERT_TRUE(idle);
  std::atomic<bool> quitting = false;
  std::jthread stopper;
  f.ui.quit = [&] {
    stopper = std::jthread([&] { f.server.Stop(); });
    testkit::PeerCloses(**idle);  // the stop is closing the connections
    quitting = true;
  };
  auto reply = f.Post("/quit", {});
  ASSERT_TRUE(testkit::Eventually([&] { return quitting.load(); }));
  ASSERT_TRUE(reply) << httplib::to_string(reply.error());
  EXPECT_EQ(reply->status, 200);
  EXPECT_EQ(reply->body, R"({"success":true})");
}

TEST(UiServer, IdleConnectionsPastTheCapGiveWayToNewOnes) {
  UiFixture f;  // the limit is far off: only the cap can make room
  std::vector<std::unique_ptr<TcpConnection>> idle;
  for (size_t i = 0; i < http_server::HeadGuard::kMaxWaiting + 8; ++i) {
    auto c = TcpConnection::Connect(Ipv4::Loopback(), f.server.Port(), std::chrono::seconds(2));
    ASSERT_TRUE(c);
    idle.push_back(std::move(*c));
  }
  auto page = f.Get("/index.js");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  for (size_t i = 0; i < 8; ++i)
    EXPECT_TRUE(testkit::PeerCloses(*idle[i], std::chrono::seconds(2)));
}

TEST(UiServer, PolicyHeaders) {
  UiFixture f;
  EXPECT_NE(f.Get("/")->get_header_value("Content-Security-Policy").find("form-action 'none'"),
            std::string::npos);
  f.services.Set("/forum/slots_fast.php", FakeReply{.body = "<b>slots</b>"});
  auto info = f.Get("/gameinfo");
  EXPECT_EQ(info->body, "<b>slots</b>");
  EXPECT_EQ(info->get_header_value("Content-Security-Policy"), "sandbox");
}

}  // namespace
}  // namespace quorvane::page
