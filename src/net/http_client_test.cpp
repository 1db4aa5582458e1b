#include "net/http_client.h"

#include <gtest/gtest.h>

#include <atomic>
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

// A silence limit gives up on a server that sends nothing, long before the whole limit, but not
// on one that sends a long answer slowly.
TEST(HttpClient, SilenceLimitEndsAHungAnswerButNotASlowOne) {
  FakeServices services;
  services.Set("/hung", FakeReply{.body = "late", .delay = std::chrono::seconds(30)});
  services.Set("/slow",
               FakeReply{.body = std::string(30, 'x'), .trickle = std::chrono::milliseconds(100)});
  HttpClient client(std::chrono::seconds(20), nullptr, std::chrono::seconds(1));
  auto start = std::chrono::steady_clock::now();
  auto hung = client.Get(services.Url() + "/hung");
  ASSERT_FALSE(hung);
  EXPECT_EQ(hung.error().code, ErrorCode::kTimeout);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  auto slow = client.Get(services.Url() + "/slow");  // three seconds, a byte at a time
  ASSERT_TRUE(slow) << slow.error().message;
  EXPECT_EQ(slow->body, std::string(30, 'x'));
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

// The answer comes compressed when the client says it can take that, and arrives decompressed;
// the bound holds for what it decompresses to, not for the bytes on the wire.
TEST(HttpClient, CompressedAnswersArriveDecompressedAndBounded) {
  const std::string hello = {'\x1f', '\x8b', '\x08', '\x00', '\x00', '\x00', '\x00', '\x00', '\x02',
                             '\x03', '\xcb', '\x48', '\xcd', '\xc9', '\xc9', '\xd7', '\x51', '\x48',
                             '\xce', '\xcf', '\x2d', '\x28', '\x4a', '\x2d', '\x2e', '\x4e', '\x4d',
                             '\x51', '\x28', '\xcf', '\x2f', '\xca', '\x49', '\xe1', '\x02', '\x00',
                             '\x3f', '\xba', '\x39', '\x3c', '\x18', '\x00', '\x00', '\x00'};
  const std::string manyAs = {'\x1f', '\x8b', '\x08', '\x00', '\x00', '\x00', '\x00', '\x00',
                              '\x02', '\x03', '\x4b', '\x4c', '\x1c', '\x1e', '\x00', '\x00',
                              '\x58', '\xf0', '\x9a', '\x59', '\xc8', '\x00', '\x00', '\x00'};
  FakeServices services;
  std::atomic<int> compressed = 0;
  // Compressed for a client that asks; as it is for one that does not (Wine's WinHTTP cannot
  // decompress, and so does not ask).
  auto gzipped = [&compressed](const std::string& body, const std::string& plain) {
    return [&compressed, body, plain](const simnet::FakeRequest& r) {
      if (r.acceptEncoding.find("gzip") == std::string::npos) return FakeReply{.body = plain};
      ++compressed;
      return FakeReply{.body = body, .headers = {{"Content-Encoding", "gzip"}}};
    };
  };
  services.SetHandler("/hello", gzipped(hello, "hello, compressed world\n"));
  services.SetHandler("/many", gzipped(manyAs, std::string(200, 'a')));
  HttpClient client(std::chrono::seconds(5));
  auto got = client.Get(services.Url() + "/hello");
  ASSERT_TRUE(got) << got.error().message;
  EXPECT_EQ(got->status, 200);
  EXPECT_EQ(got->body, "hello, compressed world\n");
  auto bounded = client.Get(services.Url() + "/many", 100);  // 24 bytes that make 200
  ASSERT_FALSE(bounded);
  EXPECT_NE(bounded.error().message.find("too large"), std::string::npos);
  auto first = client.GetFirst(services.Url() + "/many", 100);
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_EQ(first->body, std::string(100, 'a'));
  if constexpr (!kWindowsPaths) {
    EXPECT_EQ(compressed, 3);
  }
}

// An answer's validators come back; asked with them, a service whose answer is unchanged says
// 304 without a body.
TEST(HttpClient, AConditionalGetOfAnUnchangedAnswerIs304) {
  FakeServices services;
  services.SetHandler("/list", [](const simnet::FakeRequest& r) {
    if (r.ifNoneMatch == "\"v1\"" && r.ifModifiedSince == "Thu, 17 Dec 2026 10:00:00 GMT") {
      return FakeReply{.status = 304};
    }
    return FakeReply{
        .body = "list",
        .headers = {{"ETag", "\"v1\""}, {"Last-Modified", "Thu, 17 Dec 2026 10:00:00 GMT"}}};
  });
  HttpClient client(std::chrono::seconds(5));
  auto got = client.Get(services.Url() + "/list");
  ASSERT_TRUE(got) << got.error().message;
  EXPECT_EQ(got->validators.etag, "\"v1\"");
  EXPECT_EQ(got->validators.lastModified, "Thu, 17 Dec 2026 10:00:00 GMT");
  auto again = client.Get(services.Url() + "/list", HttpClient::kMaxBodyBytes, &got->validators);
  ASSERT_TRUE(again) << again.error().message;
  EXPECT_EQ(again->status, 304);
  EXPECT_EQ(again->body, "");
}

TEST(HttpClient, OnlyASafeValidatorIsSentBack) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {" \"abc\"\r\n", "\"abc\""},
      {"W/\"x-1\"", "W/\"x-1\""},
      {"\"a\"\r\nX-Injected: 1", ""},  // could end the header line
      {"\"caf\xc3\xa9\"", ""},         // not ASCII
      {std::string_view("\"a\0b\"", 5), ""},
      {"", ""},
  };
  for (auto [raw, kept] : cases) EXPECT_EQ(ValidatorValue(raw), kept) << raw;
  EXPECT_EQ(ValidatorValue(std::string(300, 'e')), "");  // longer than any real one
}

}  // namespace
}  // namespace quorvane
