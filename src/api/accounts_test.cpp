#include "api/accounts.h"

#include <gtest/gtest.h>

#include "base/log.h"
#include "testkit/log_capture.h"
#include "testkit/ui_fixture.h"

namespace quorvane::api {

using settings::Config;
using testkit::UiFixture;
namespace {

using nlohmann::json;
using simnet::FakeReply;

// The three login endpoints, told apart by pointing each at its own fake service.
struct ThreeServices {
  simnet::FakeServices account, web, fallback;
  // Replaces all three addresses, so a test that wants one of them dead must change it after this
  // call.
  void Wire(service::Endpoints& e) {
    e.account = account.Url();
    e.web = web.Url();
    e.accountFallback = fallback.Url();
  }
};

std::string Login(UiFixture& f, const std::string& user = "Player",
                  const std::string& password = "secret") {
  return f.Post("/login", {{"username", user}, {"password", password}})->body;
}

TEST(Login, FallbackRules) {
  using enum service::AccountHost;
  using Request = testkit::FakeNetwork::Request;
  const service::Reply down = Fail("connection refused");
  struct Case {
    const char* name;
    service::Reply account, web, fallback;
    std::string reply;
    size_t tried;
  };
  std::vector<Case> cases = {
      {"first down, second refuses", down, R"({"error":"bad password"})", "{}",
       R"({"error":"Error logging in: bad password."})", 2},
      {"html page, then json", "<html>502</html>", R"({"error":"nope"})", down,
       R"({"error":"Error logging in: nope."})", 2},
      {"empty object ends the loop", "{}", down, down,
       R"({"error":"Error logging in: failed to login."})", 1},
      {"null ends the loop", "null", down, down,
       R"({"error":"Error logging in: failed to login."})", 1},
      {"error wins over a key", R"({"session_key":5,"error":"banned"})", down, down,
       R"({"error":"Error logging in: banned."})", 1},
      {"huge key is not JSON of the answer's form", R"({"session_key":99999999999999999999})",
       R"({"name":7})", R"({"error":"third"})", R"({"error":"Error logging in: third."})", 3},
      {"all down: the first failure", Fail("first down"), Fail("second down"), down,
       R"({"error":"Error logging in: first down."})", 3},
  };
  for (const Case& c : cases) {
    UiFixture f(http_server::HeadGuard::kDefaultLimit, UiFixture::Services::kInMemory);
    ASSERT_TRUE(Config{.allowPlainLogin = true}.Write(f.ui.configFolders));
    f.fakeNetwork.Set(Request::kLogin, kAccount, c.account);
    f.fakeNetwork.Set(Request::kLogin, kWeb, c.web);
    f.fakeNetwork.Set(Request::kLogin, kAccountFallback, c.fallback);
    EXPECT_EQ(Login(f), c.reply) << c.name;
    auto calls = f.fakeNetwork.Calls();
    ASSERT_EQ(calls.size(), c.tried) << c.name;
    for (size_t i = 0; i < calls.size(); ++i) {  // in order, each with the name typed
      EXPECT_EQ(calls[i].host, static_cast<service::AccountHost>(i)) << c.name;
      EXPECT_EQ(calls[i].account, "Player") << c.name;
    }
    EXPECT_EQ(f.hostsCreated, 0) << c.name;
  }
}

// The last endpoint is plain HTTP: the password goes there only when the user allowed it.
TEST(Login, PlainHttpOnlyWhenAllowed) {
  for (bool allowed : {false, true}) {
    UiFixture f;
    ASSERT_TRUE(Config{.allowPlainLogin = allowed}.Write(f.ui.configFolders));
    ThreeServices s;
    s.Wire(f.http.endpoints);
    s.account.Set("/corv-login", FakeReply{.body = "<html>blocked</html>"});
    f.http.endpoints.web = "http://127.0.0.1:1";
    s.fallback.Set("/corv-login",
                   FakeReply{.body = R"({"name":"P","session_key":3,"war3version":30})"});
    auto reply = json::parse(Login(f));
    EXPECT_EQ(s.fallback.RequestsTo("/corv-login").size(), allowed ? 1u : 0u);
    EXPECT_EQ(reply["error"], allowed ? "" : "Error logging in: invalid JSON in the answer.");
  }
}

// With every account host down, the page says so in a player's words: no request line, no
// address, no library's text (the log names each attempt).
TEST(Login, AllDownSaysSoInWords) {
  UiFixture f;
  ASSERT_TRUE(Config{.allowPlainLogin = true}.Write(f.ui.configFolders));
  f.http.endpoints.account = "http://127.0.0.1:1";
  f.http.endpoints.web = "http://127.0.0.1:2";
  f.http.endpoints.accountFallback = "http://127.0.0.1:3";
  LogCapture log;
  EXPECT_EQ(json::parse(Login(f))["error"],
            "Error logging in: the account service could not be reached \u2014 check your "
            "connection.");
  EXPECT_TRUE(log.Contains("endpoint=http://127.0.0.1:1/corv-login"));
}

TEST(Login, SuccessStartsTheBridgeOnceAndNeverLogsTheSecrets) {
  UiFixture f;
  f.services.Set("/corv-login",
                 FakeReply{.body = R"({"name":"Player","session_key":-81985529216486896,)"
                                   R"("war3version":30,"extra":[1]})"});
  f.services.Set("/tolvalink/list.php", FakeReply{.body = ""});
  LogCapture log;
  // The negative key must come back digit for digit, and the unknown "extra" member is dropped.
  EXPECT_EQ(Login(f, "player", "hunter2"),
            R"({"name":"Player","session_key":-81985529216486896,"war3version":30,"error":""})");
  auto sent = f.services.RequestsTo("/corv-login").at(0);
  // The form is encoded in key order, so password precedes username.
  EXPECT_EQ(sent.body, "password=hunter2&username=player");
  EXPECT_EQ(f.hostsCreated, 1);
  ASSERT_TRUE(f.services.WaitForRequests("/tolvalink/list.php", 1));  // the poller runs
  EXPECT_EQ(Login(f), R"({"error":"Error logging in: already logged in."})");
  EXPECT_EQ(f.hostsCreated, 1);
  for (const auto& line : log.Lines()) {
    EXPECT_EQ(line.find("hunter2"), std::string::npos) << line;
    // Searched without the minus sign, so the digits are found however the key was printed.
    EXPECT_EQ(line.find("81985529216486896"), std::string::npos) << line;
  }
}

// Without its advertiser the program cannot do its job: the page hears why, and the program
// ends through its normal shutdown rather than on the spot.
TEST(Login, AnAdvertiserThatCannotStartEndsTheProgram) {
  UiFixture f;
  f.hostsFail = true;
  f.services.Set("/corv-login",
                 FakeReply{.body = R"({"name":"Player","session_key":5,"war3version":30})"});
  LogCapture log;
  EXPECT_EQ(Login(f), R"({"error":"Error logging in: no UDP socket could be opened."})");
  EXPECT_TRUE(log.Contains("error starting host: no UDP socket could be opened"));
  EXPECT_EQ(f.fatalErrors, 1);
  // The failed start must leave no login behind, although the service had accepted it.
  EXPECT_FALSE(f.session.Login());
}

TEST(Login, AppliesTheStoredSettings) {
  UiFixture f;
  ASSERT_TRUE((Config{true, true}.Write(f.ui.configFolders)));
  f.services.Set("/corv-login",
                 FakeReply{.body = R"({"name":"P","session_key":1,"war3version":30})"});
  LogCapture log;
  Login(f);
  EXPECT_TRUE(log.Contains("[host] reading packets from our UDP connection"));
  ASSERT_TRUE(f.host);
  f.host.load()->SetGames({});
  for (const auto& d : f.sender.Take()) EXPECT_NE(d.to, Ipv4::Broadcast());
}

TEST(Signup, FallsBackOnlyOnTransportFailures) {
  UiFixture f;
  ThreeServices s;
  s.Wire(f.http.endpoints);
  // An unreadable body also moves signup on to web, whose empty object carries no error and so
  // counts as success.
  s.account.Set("/corv-signup", FakeReply{.body = "not json"});
  s.web.Set("/corv-signup", FakeReply{.body = "{}"});
  LogCapture log;
  EXPECT_EQ(f.Post("/signup", {{"username", "a"}, {"password", "b"}})->body, R"({"success":true})");
  EXPECT_TRUE(log.Contains("[ui] ... account created successfully!"));
  s.account.Set("/corv-signup", FakeReply{.body = R"({"error":"taken"})"});
  EXPECT_EQ(f.Post("/signup", {{"username", "a"}})->body,
            R"({"error":"Error signing up: taken."})");
  // Still the one request from the first signup: "taken" is a proper answer and ends the loop.
  EXPECT_EQ(s.web.RequestsTo("/corv-signup").size(), 1u);
}

TEST(Validate, NeedsALoginAndReportsTheServiceAnswer) {
  UiFixture f;
  EXPECT_EQ(f.Post("/validate", {{"key", "K-1"}})->body,
            R"({"error":"Error validating account: not logged in."})");
  // The refusal is made locally, before anything is sent.
  EXPECT_TRUE(f.services.RequestsTo("/corv-validate").empty());
  f.services.Set("/corv-login",
                 FakeReply{.body = R"({"name":"P","session_key":-2,"war3version":30})"});
  Login(f);
  f.services.Set("/corv-validate", FakeReply{.body = "{}"});
  LogCapture log;
  EXPECT_EQ(f.Post("/validate", {{"key", "K-1"}})->body, R"({"success":true})");
  EXPECT_TRUE(log.Contains("[ui] ... no errors with validation request"));
  for (const auto& line : log.Lines()) EXPECT_EQ(line.find("K-1"), std::string::npos);
  // The name is the service's "P", not the "Player" that was typed, and the signed key travels as
  // decimal text.
  EXPECT_EQ(f.services.RequestsTo("/corv-validate").at(0).form,
            (Form{{"key", "K-1"}, {"sessionkey", "-2"}, {"username", "P"}}));
  f.services.Set("/corv-validate", FakeReply{.body = R"({"error":"wrong key"})"});
  EXPECT_EQ(f.Post("/validate", {{"key", "x"}})->body,
            R"({"error":"Error validating account: wrong key."})");
}

}  // namespace
}  // namespace quorvane::api
