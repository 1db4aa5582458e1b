#include "net/http_client.h"

#include <gtest/gtest.h>

#include <thread>

#include "files/files.h"
#include "simnet/fake_services.h"

namespace quorvane {
namespace {

using simnet::FakeReply;
using simnet::FakeServices;

TEST(HttpClient, GetAndPostForm) {
  FakeServices services;
  services.Set("/text", FakeReply{.body = "hello", .status = 503});
  services.Set("/form", FakeReply{.body = "{}"});
  HttpClient client(std::chrono::seconds(2));
  auto got = client.Get(services.Url() + "/text");
  ASSERT_TRUE(got) << got.error().message;
  EXPECT_EQ(got->status, 503);
  EXPECT_EQ(got->body, "hello");

  auto posted = client.PostForm(services.Url() + "/form", {{"b", "2"}, {"a", "x y"}});
  ASSERT_TRUE(posted) << posted.error().message;
  auto req = services.RequestsTo("/form").at(0);
  EXPECT_EQ(req.method, "POST");
  EXPECT_EQ(req.contentType, "application/x-www-form-urlencoded");
  EXPECT_EQ(req.body, "a=x+y&b=2");
}

TEST(HttpClient, OverallLimitCoversTheBody) {
  FakeServices services;
  // Headers at once, then one byte every 50 ms for far longer than the limit.
  services.Set("/slow",
               FakeReply{.body = std::string(200, 'x'), .trickle = std::chrono::milliseconds(50)});
  HttpClient client(std::chrono::milliseconds(300));
  auto start = std::chrono::steady_clock::now();
  auto got = client.Get(services.Url() + "/slow");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().code, ErrorCode::kTimeout);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
}

TEST(HttpClient, FailuresAreErrorsNotAnswers) {
  FakeServices services;
  services.Set("/drop", FakeReply{.drop = true});
  HttpClient client(std::chrono::seconds(2));
  EXPECT_FALSE(client.Get(services.Url() + "/drop"));
  auto refused = client.Get("http://127.0.0.1:1/refused");
  ASSERT_FALSE(refused);
  // In words: never a bare "error 12029".
  EXPECT_EQ(refused.error().message.find("error 1"), std::string::npos) << refused.error().message;
  if constexpr (kWindowsPaths) {
    EXPECT_NE(refused.error().message.find("the connection to the server failed (12029)"),
              std::string::npos)
        << refused.error().message;
  }
  EXPECT_FALSE(client.Get("file:///etc/passwd"));  // only http and https
}

TEST(HttpClient, ManyThreadsShareOneClient) {
  FakeServices services;
  services.Set("/n", FakeReply{.body = "ok"});
  // The limit only keeps a hang from stalling the suite: on a loaded machine (under Wine) one of
  // these 40 requests took more than 2 s.
  HttpClient client(std::chrono::seconds(30));
  std::vector<std::thread> threads;
  std::atomic<int> ok{0};
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] {
      for (int j = 0; j < 5; ++j) ok += client.Get(services.Url() + "/n").has_value();
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(ok, 40);
}

}  // namespace
}  // namespace quorvane
