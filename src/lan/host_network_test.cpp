// The advertiser over real sockets on loopback (the test command runs inside its own network
// namespace): datagrams to a fake LAN client, the listener and its port fallback, joins, and
// the LAN hosting announcer posting to the fake services.
#include <gtest/gtest.h>

#include <atomic>

#include "lan/host.h"
#include "lan/packets.h"
#include "platform/log.h"
#include "testkit/datagrams.h"
#include "testkit/fake_services.h"
#include "testkit/records.h"

namespace quorvane::lan {
namespace {

using testkit::FakeLanClient;
using testkit::FakeServices;

bool Eventually(const std::function<bool()>& done) {
  for (int i = 0; i < 500; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

struct Network {
  FakeLanClient lan;
  FakeServices services;
  std::atomic<std::int64_t> clockMs{1'000'000};
  std::atomic<int> clockReads{0};  // tells when the reader has taken a datagram in

  HostOptions Options() {
    HostOptions o;
    o.lanPort = lan.Port();
    o.localAddresses = [] { return std::vector<Ipv4>{Ipv4::Loopback()}; };
    o.timings.portRetryPause = std::chrono::milliseconds(20);
    o.accountPosts.endpoints = services.Endpoints();
    o.now = [this] {
      ++clockReads;
      return std::chrono::steady_clock::time_point(std::chrono::milliseconds(clockMs.load()));
    };
    return o;
  }
};

TEST(HostNetwork, AdvertisesToTheLanClientAndAcceptsJoins) {
  Network net;
  std::atomic<int> joins{0};
  std::string joinedAs;
  HostOptions options = net.Options();
  options.onJoin = [&](Host&, std::unique_ptr<TcpConnection> conn, const std::string& user,
                       std::int64_t key) {
    joinedAs = fmt::format("{}/{}", user, key);
    conn->Close();
    ++joins;
  };
  auto host = Host::NewHost(0, 30, "player", -5, std::move(options));
  ASSERT_TRUE(host);
  Host& h = **host;
  h.SetNoBroadcast(true);
  ASSERT_TRUE(Eventually([&] { return h.ServerPort() != 0; }));

  testkit::RecordSpec spec;
  h.SetGames({RawGame{testkit::BuildRecord(spec), true}});
  ASSERT_TRUE(net.lan.WaitFor(2));
  auto got = net.lan.Received();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].data, h.ListGames().at(0).bytes);
  EXPECT_EQ(protocol::ReadUint16At(got[0].data, got[0].data.size() - 2), h.ServerPort());
  EXPECT_EQ(got[1].data, protocol::ToBytes(SearchGamePacket(30)));
  EXPECT_EQ(got[0].fromPort, h.UdpPort());

  auto conn = TcpConnection::Connect(Ipv4::Loopback(), h.ServerPort(), std::chrono::seconds(2));
  ASSERT_TRUE(conn);
  ASSERT_TRUE(Eventually([&] { return joins == 1; }));
  EXPECT_EQ(joinedAs, "player/-5");
  h.Close();
}

TEST(HostNetwork, ListenerFallsBackToTheNextPort) {
  Network net;
  auto taken = TcpListener::Listen(0);
  ASSERT_TRUE(taken);
  int busy = (*taken)->Port();
  LogCapture log;
  auto host = Host::NewHost(busy, 30, "p", 1, net.Options());
  ASSERT_TRUE(host);
  ASSERT_TRUE(Eventually([&] { return (*host)->ServerPort() != 0; }));
  EXPECT_EQ((*host)->ServerPort(), busy + 1);
  EXPECT_TRUE(log.Contains(fmt::format("[host] warning: failed to listen on port {}: ", busy)));
  EXPECT_TRUE(log.Contains(fmt::format("[host] listening tcp on port {}", busy + 1)));
}

TEST(HostNetwork, AnnouncesLanGamesAtMostOncePerInterval) {
  Network net;
  auto host = Host::NewHost(0, 30, "player", -7, net.Options());
  ASSERT_TRUE(host);
  Host& h = **host;
  LogCapture log;
  h.EnableLAN();
  h.EnableLAN();
  EXPECT_EQ(log.Count("[host] reading packets from our UDP connection"), 1);

  const std::string path = "/corv-announce";
  auto info = [](const std::string& name) {
    return testkit::BuildLanGameInfo(0xF0000001, 4242, name, Bytes{0x01, 0x03, 0x05}, 0x09, 6112);
  };
  net.lan.SendTo(h.UdpPort(), info("Test"));
  ASSERT_TRUE(net.services.WaitForRequests(path, 1));
  auto form = net.services.RequestsTo(path)[0].form;
  EXPECT_EQ(form, (Form{{"entrykey", "4242"},
                        {"gamename", "Test"},
                        {"hostcounter", "4026531841"},
                        {"mapgametype", "9"},
                        {"port", "6112"},
                        {"sessionkey", "-7"},
                        {"statstring", "010305"},
                        {"username", "player"}}));
  EXPECT_TRUE(log.Contains("[host] submitting detected LAN game, gamename=Test"));

  net.clockMs += 4000;  // within the interval: dropped
  int reads = net.clockReads;
  net.lan.SendTo(h.UdpPort(), info("Second"));
  ASSERT_TRUE(Eventually([&] { return net.clockReads > reads; }));
  net.clockMs += 1000;  // five seconds after the first: announced
  net.lan.SendTo(h.UdpPort(), info("Third"));
  ASSERT_TRUE(net.services.WaitForRequests(path, 2));
  EXPECT_EQ(net.services.RequestsTo(path)[1].form["gamename"], "Third");
  EXPECT_EQ(net.services.RequestsTo(path).size(), 2u);
}

TEST(HostNetwork, ShortDatagramEndsTheAnnouncer) {
  Network net;
  auto host = Host::NewHost(0, 30, "player", 1, net.Options());
  ASSERT_TRUE(host);
  (*host)->EnableLAN();
  net.lan.SendTo((*host)->UdpPort(), Bytes(19, 0xF7));
  net.lan.SendTo((*host)->UdpPort(), testkit::BuildLanGameInfo(1, 2, "late", {1}, 1, 6112));
  // Close waits for the reader task; had it survived the short datagram, it would have
  // posted the second one before ending.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  (*host)->Close();
  EXPECT_TRUE(net.services.RequestsTo("/corv-announce").empty());
}

}  // namespace
}  // namespace quorvane::lan
