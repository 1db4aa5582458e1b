/*
 * Drives the UI server over real HTTP through a fixture that replaces the outside services with
 * canned replies. The tests look at both ends: what the client gets back, and which requests
 * reached the fake services. Together they pin down the routing, the Host and Origin checks, the
 * body limit and where form values are read from.
 */
#include "ui/ui_server.h"

#include <gtest/gtest.h>

#include "assets/assets.h"
#include "ui/ui_fixture.h"

namespace quorvane::ui {
namespace {

using testkit::FakeReply;

TEST(UiServer, RoutesAreExactPathsAndEverythingElseIsAFile) {
  UiFixture f;
  f.services.Set("/tolvalink/quorvane_motd.php", FakeReply{.body = "  hello  \n"});
  auto motd = f.Get("/motd");
  ASSERT_TRUE(motd);
  EXPECT_EQ(motd->status, 200);
  EXPECT_EQ(motd->get_header_value("Content-Type"), "application/json");
  EXPECT_EQ(motd->body, R"({"motd":"hello"})");
  // A trailing slash or another letter case misses the exact route, falls through to the file
  // lookup and ends in its 404.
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
  // The size shows that the file arrives whole.
  EXPECT_EQ(f.Get("/jquery.js")->body.size(), 97163u);
}

TEST(UiServer, VersionCheck) {
  UiFixture f;
  const std::string path = "/tolvalink/quorvane_version.php";
  struct Case {
    std::string body, reply;
  };
  // The first number is above the program's own version, so an update is reported. The second
  // equals it once the newline is trimmed. The HTML page does not parse as a number and counts as
  // 0, which is never newer.
  for (const Case& c : {Case{"2018101903", R"({"up_to_date":false})"},
                        Case{"2018101902\n", R"({"up_to_date":true})"},
                        Case{"<html>oops</html>", R"({"up_to_date":true})"}}) {
    f.services.Set(path, FakeReply{.body = c.body});
    EXPECT_EQ(f.Get("/version")->body, c.reply) << c.body;
  }
  // A failed request is reported as an error, unlike an unreadable reply, which passes as up to
  // date.
  f.services.Set(path, FakeReply{.drop = true});
  auto failed = nlohmann::json::parse(f.Get("/version")->body);
  EXPECT_TRUE(failed["error"].get<std::string>().starts_with("version check failed: "));
  f.services.Set("/tolvalink/quorvane_motd.php", FakeReply{.body = " \n\t "});
  // Text of nothing but white space is trimmed to an empty message. The route answers POST just as
  // it answers GET.
  EXPECT_EQ(f.Post("/motd", {})->body, R"({"motd":""})");
}

TEST(UiServer, ForeignHostsOriginsAndHugeBodiesAreRefused) {
  UiFixture f;
  std::string port = std::to_string(f.server.Port());
  struct Case {
    httplib::Headers headers;
    int status;
  };
  // The "null" case shows that only a missing Origin counts as none. The last two cases show that
  // both local names are accepted with the right port.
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
  // Neither the refused requests nor the accepted ones may have caused a call to an outside
  // service.
  EXPECT_TRUE(f.services.Requests().empty());
  httplib::Client c(f.url);
  // One byte over the limit: 64 * 1024 + 1 = 65537.
  auto huge = c.Post("/login", std::string(UiServer::kMaxBodyBytes + 1, 'a'),
                     "application/x-www-form-urlencoded");
  ASSERT_TRUE(huge);
  EXPECT_EQ(huge->status, 413);
  EXPECT_TRUE(f.services.Requests().empty());
}

TEST(UiServer, FormValuesComeFromTheBodyOnly) {
  UiFixture f;
  f.services.Set("/corv-signup", FakeReply{.body = "{}"});
  httplib::Client c(f.url);
  // The query names one user and the body two: the query is ignored, and the first of the repeated
  // body values wins.
  ASSERT_TRUE(c.Post("/signup?username=fromquery", "password=p&username=body&username=second",
                     "application/x-www-form-urlencoded"));
  ASSERT_TRUE(c.Get("/signup?username=get"));
  // The body looks like a form, but its type says plain text, so it is not decoded.
  ASSERT_TRUE(c.Post("/signup", "username=json", "text/plain"));
  auto sent = f.services.RequestsTo("/corv-signup");
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].form, (Form{{"password", "p"}, {"username", "body"}}));
  // Without a form body the sign-up is still sent on, with both values empty.
  EXPECT_EQ(sent[1].form, (Form{{"password", ""}, {"username", ""}}));
  EXPECT_EQ(sent[2].form, (Form{{"password", ""}, {"username", ""}}));
}

}  // namespace
}  // namespace quorvane::ui
