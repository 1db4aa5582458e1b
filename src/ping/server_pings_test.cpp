#include "ping/server_pings.h"

#include <gtest/gtest.h>

#include <atomic>

#include "net/socket.h"
#include "testkit/waits.h"

namespace quorvane::ping {
namespace {

// A server on loopback that counts the handshakes it is offered.
struct CountingServer {
  CountingServer() : listener(*TcpListener::Listen(0, Ipv4::Loopback())) {
    accepter = std::thread([this] {
      while (auto conn = listener->Accept()) ++accepted;
    });
  }
  ~CountingServer() {
    listener->Close();
    accepter.join();
  }
  Server AsServer() const { return Server{Ipv4::Loopback(), Ipv4::Loopback(), listener->Port()}; }

  std::unique_ptr<TcpListener> listener;
  std::atomic<int> accepted{0};
  std::thread accepter;
};

// A page that asks gets the round trip within moments; asking again and again probes nothing
// more; a port where nobody listens is told as no answer.
TEST(ServerPings, MeasuresAHandshakeOnceAndTellsAServerThatDoesNotAnswer) {
  CountingServer server;
  Server closed{Ipv4{{127, 0, 0, 2}}, Ipv4::Loopback(), 0};
  {
    auto gone = TcpListener::Listen(0, Ipv4::Loopback());
    ASSERT_TRUE(gone);
    closed.port = (*gone)->Port();
  }  // nobody listens there any more
  ServerPings pings({.probeLimit = 500ms});
  pings.Listed({server.AsServer(), closed});
  pings.Asked();
  ASSERT_TRUE(testkit::Eventually([&] { return pings.Known().size() == 2; }));
  auto known = pings.Known();
  EXPECT_EQ(known[0].ip, Ipv4::Loopback());
  ASSERT_TRUE(known[0].time);
  EXPECT_LT(*known[0].time, 500ms);
  EXPECT_EQ(known[1].ip, closed.ip);
  EXPECT_FALSE(known[1].time);
  for (int i = 0; i < 20; ++i) pings.Asked();
  // One handshake, whatever the page asks; the accept may trail the measurement a moment.
  ASSERT_TRUE(testkit::Eventually([&] { return server.accepted == 1; }));
  EXPECT_FALSE(testkit::Eventually([&] { return server.accepted > 1; }, 200ms));
}

// However many servers are listed, no more than four probes are under way at once.
TEST(ServerPings, NoMoreThanFourProbesAtOnce) {
  std::mutex mu;
  std::condition_variable cv;
  int running = 0, most = 0, done = 0;
  bool release = false;
  ServerPings::Options options;
  options.probe = [&](const Server&, Duration) -> Result<Duration> {
    std::unique_lock lock(mu);
    most = std::max(most, ++running);
    cv.notify_all();
    cv.wait(lock, [&] { return release; });
    --running;
    ++done;
    return 1ms;
  };
  ServerPings pings(options);
  std::vector<Server> servers;
  for (std::uint8_t i = 1; i <= 10; ++i) {
    Ipv4 ip{{198, 51, 100, i}};
    servers.push_back({ip, ip, 6113});
  }
  pings.Listed(servers);
  pings.Asked();
  {
    std::unique_lock lock(mu);
    ASSERT_TRUE(cv.wait_for(lock, 5s, [&] { return running == 4; }));
  }
  EXPECT_FALSE(testkit::Eventually(
      [&] {
        std::lock_guard lock(mu);
        return running > 4;
      },
      200ms));
  {
    std::lock_guard lock(mu);
    release = true;
  }
  cv.notify_all();
  ASSERT_TRUE(testkit::Eventually([&] { return pings.Known().size() == 10; }));
  std::lock_guard lock(mu);
  EXPECT_EQ(most, 4);
}

}  // namespace
}  // namespace quorvane::ping
