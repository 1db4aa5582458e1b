// The page server's door over loopback: what reaches the handler, and what never does.
#include "http_server/head_guard.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "testkit/waits.h"

namespace quorvane::http_server {
namespace {

using namespace std::chrono_literals;

TEST(AnnouncedBodyLength, ReadsTheLengthAndRefusesWhatItCannotBound) {
  struct Case {
    const char* head;
    std::optional<size_t> length;
  };
  const Case cases[] = {
      {"GET / HTTP/1.1\r\nHost: a", 0},
      {"POST /x HTTP/1.1\r\nContent-Length: 12", 12},
      {"POST /x HTTP/1.1\r\ncontent-LENGTH:   7  ", 7},
      {"POST /x HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 3", 3},
      {"POST /x HTTP/1.1\r\nContent-Length: twelve", std::nullopt},
      {"POST /x HTTP/1.1\r\nContent-Length: -1", std::nullopt},
      {"POST /x HTTP/1.1\r\nTransfer-Encoding: chunked", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(AnnouncedBodyLength(c.head), c.length) << c.head;
}

// A guard whose handler notes each request and answers "ok".
class Door {
 public:
  explicit Door(Duration limit) : guard_(limit, "test") {
    auto port = guard_.Start([this](const std::string& request, TcpConnection& client) {
      {
        std::lock_guard lock(mu_);
        requests_.push_back(request);
      }
      std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
      (void)client.WriteAll(
          std::span(reinterpret_cast<const std::uint8_t*>(answer.data()), answer.size()));
    });
    EXPECT_TRUE(port.has_value());
    port_ = port.value_or(0);
  }
  std::unique_ptr<TcpConnection> Connect() {
    auto conn = TcpConnection::Connect(Ipv4::Loopback(), port_, 2s);
    EXPECT_TRUE(conn.has_value());
    return conn ? std::move(*conn) : nullptr;
  }
  std::vector<std::string> Requests() {
    std::lock_guard lock(mu_);
    return requests_;
  }

 private:
  HeadGuard guard_;
  int port_ = 0;
  std::mutex mu_;
  std::vector<std::string> requests_;
};

void Write(TcpConnection& conn, std::string_view text) {
  ASSERT_TRUE(
      conn.WriteAll(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())));
}

// Everything the server sends until it closes (or 10 s pass).
std::string ReadToEnd(TcpConnection& conn) {
  conn.SetReadLimit(10s);
  std::string got;
  std::uint8_t buffer[4096];
  while (true) {
    auto n = conn.ReadSome(buffer);
    if (!n || *n == 0) return got;
    got.append(reinterpret_cast<const char*>(buffer), *n);
  }
}

TEST(HeadGuard, ARequestThatComesInPiecesReachesTheHandlerWhole) {
  Door door(5s);
  auto conn = door.Connect();
  ASSERT_TRUE(conn);
  const std::string request =
      "POST /login HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 11\r\n\r\nname=player";
  Write(*conn, request.substr(0, 10));
  Write(*conn, request.substr(10, 50));
  Write(*conn, request.substr(60));
  EXPECT_TRUE(ReadToEnd(*conn).ends_with("\r\n\r\nok"));
  EXPECT_EQ(door.Requests(), std::vector<std::string>{request});
}

TEST(HeadGuard, ARequestThatTricklesOrOverflowsNeverReachesTheHandler) {
  Door door(300ms);
  auto slow = door.Connect();
  auto huge = door.Connect();
  ASSERT_TRUE(slow && huge);
  Write(*slow, "GET /state HTTP/1.1\r\nHost: 127.0.0.1\r\n");  // and never the blank line
  Write(*huge, "GET /state HTTP/1.1\r\nX-Pad: " + std::string(HeadGuard::kMaxRequestBytes, 'a'));
  EXPECT_EQ(ReadToEnd(*slow), "");  // closed at the limit, unanswered
  EXPECT_EQ(ReadToEnd(*huge), "");  // closed at the bound
  // The door still serves whoever comes whole.
  auto good = door.Connect();
  ASSERT_TRUE(good);
  Write(*good, "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  EXPECT_TRUE(ReadToEnd(*good).ends_with("ok"));
  EXPECT_EQ(door.Requests().size(), 1u);
}

}  // namespace
}  // namespace quorvane::http_server
