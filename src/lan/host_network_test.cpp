// The advertiser over real sockets on loopback (the test command runs inside its own network
// namespace): datagrams to a fake LAN client, the listener and its port fallback, joins, and
// the LAN hosting announcer posting to the fake services.
#include <gtest/gtest.h>

#include <atomic>
#include <regex>

#include "base/log.h"
#include "lan/host.h"
#include "lan/packets.h"
#include "simnet/fake_services.h"
#include "simnet/records.h"
#include "testkit/datagrams.h"
#include "testkit/host_network_fixture.h"
#include "testkit/log_capture.h"
#include "testkit/waits.h"

namespace quorvane::lan {
namespace {

using testkit::Eventually;

TEST(HostNetwork, AdvertisesToTheLanClientAndAcceptsJoins) {
  HostNetwork net;
  std::atomic<int> joins{0};
  HostOptions options = net.Options();
  options.onJoin = [&](Host&, std::unique_ptr<TcpConnection> conn, JoinSlot) {
    conn->Close();
    ++joins;
  };
  auto host = Host::NewHost(0, 30, std::move(options));
  ASSERT_TRUE(host);
  Host& h = **host;
  h.SetNoBroadcast(true);
  ASSERT_TRUE(Eventually([&] { return h.ServerPort() != 0; }));

  simnet::RecordSpec spec;
  h.SetGames({RawGame{simnet::BuildRecord(spec), true}});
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
  h.Close();
}

// A LAN screen opened between two polls fills within the repeat interval: the advertiser's own
// task sends the games again, and only them.
TEST(HostNetwork, TheGamesGoOutAgainBetweenPolls) {
  HostNetwork net;
  HostOptions options = net.Options();
  options.timings.readvertiseInterval = std::chrono::milliseconds(20);
  auto host = Host::NewHost(0, 30, std::move(options));
  ASSERT_TRUE(host);
  Host& h = **host;
  h.SetNoBroadcast(true);
  simnet::RecordSpec spec;
  h.SetGames({RawGame{simnet::BuildRecord(spec), true}});
  const Bytes info = h.ListGames().at(0).bytes;
  ASSERT_TRUE(net.lan.WaitFor(5));
  auto got = net.lan.Received();
  EXPECT_EQ(got[1].data, protocol::ToBytes(SearchGamePacket(30)));  // the poll's own
  for (size_t i = 2; i < got.size(); ++i) EXPECT_EQ(got[i].data, info) << i;
  h.Close();
}

TEST(HostNetwork, ListenerFallsBackToTheNextPort) {
  HostNetwork net;
  auto taken = TcpListener::Listen(0);
  ASSERT_TRUE(taken);
  int busy = (*taken)->Port();
  LogCapture log;
  HostOptions options = net.Options();
  options.timings.portRetryPause = std::chrono::milliseconds(200);
  auto host = Host::NewHost(busy, 30, std::move(options));
  ASSERT_TRUE(host);
  // A poll that comes while the listener looks for its port waits for it: the advertisement
  // names the port joins are taken on, never port 0.
  (*host)->SetNoBroadcast(true);
  (*host)->SetGames({RawGame{simnet::BuildRecord({}), true}});
  ASSERT_NE((*host)->ServerPort(), 0);
  ASSERT_TRUE(net.lan.WaitFor(1));
  auto info = net.lan.Received().at(0).data;
  EXPECT_EQ(protocol::ReadUint16At(info, info.size() - 2), (*host)->ServerPort());
  // A test running beside this one may hold busy + 1 as well: the host then goes on upwards.
  int bound = (*host)->ServerPort();
  EXPECT_GT(bound, busy);
  for (int port = busy; port < bound; ++port) {
    EXPECT_TRUE(log.Contains(fmt::format("[host] warning: failed to listen on port {}: ", port)));
  }
  EXPECT_TRUE(Eventually(
      [&] { return log.Contains(fmt::format("[host] listening tcp on port {}", bound)); }));
}

TEST(HostNetwork, AnnouncesLanGamesAtMostOncePerInterval) {
  HostNetwork net;
  auto host = Host::NewHost(0, 30, net.Options());
  ASSERT_TRUE(host);
  Host& h = **host;
  LogCapture log;
  h.EnableLAN({"player", -7});
  h.EnableLAN({"other", 8});
  EXPECT_EQ(log.Count("[host] reading packets from our UDP connection"), 1);

  const std::string path = "/corv-announce";
  auto info = [](const std::string& name) {
    return simnet::BuildLanGameInfo(0xF0000001, 4242, name, Bytes{0x01, 0x03, 0x05}, 0x09, 6112);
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

  net.clock.Advance(std::chrono::milliseconds(4000));  // within the interval: dropped
  int reads = net.clock.Reads();
  net.lan.SendTo(h.UdpPort(), info("Second"));
  ASSERT_TRUE(Eventually([&] { return net.clock.Reads() > reads; }));
  net.clock.Advance(std::chrono::milliseconds(1000));  // five seconds after the first: announced
  net.lan.SendTo(h.UdpPort(), info("Third"));
  ASSERT_TRUE(net.services.WaitForRequests(path, 2));
  EXPECT_EQ(net.services.RequestsTo(path)[1].form["gamename"], "Third");
  EXPECT_EQ(net.services.RequestsTo(path).size(), 2u);
}

TEST(HostNetwork, JunkDatagramsAreSkippedAndTheAnnouncerGoesOn) {
  HostNetwork net;
  auto host = Host::NewHost(0, 30, net.Options());
  ASSERT_TRUE(host);
  LogCapture log;
  (*host)->EnableLAN({"player", 1});
  auto good = simnet::BuildLanGameInfo(1, 2, "late", {1}, 1, 6112);
  Bytes wrongId = good;
  wrongId[1] = 0x31;
  Bytes wrongLength = good;
  wrongLength.push_back(0);
  for (const Bytes& junk : {Bytes(19, 0xF7), Bytes{}, wrongId, wrongLength}) {
    net.lan.SendTo((*host)->UdpPort(), junk);
  }
  net.lan.SendTo((*host)->UdpPort(), good);
  ASSERT_TRUE(net.services.WaitForRequests("/corv-announce", 1));
  EXPECT_EQ(net.services.RequestsTo("/corv-announce")[0].form["gamename"], "late");
  EXPECT_EQ(log.Count("[host] skipped a datagram from 127.0.0.1:"), 1);  // once a minute
}

TEST(HostNetwork, GamesFromOutsideTheLocalNetworksAreNotAnnounced) {
  HostNetwork net;
  HostOptions options = net.Options();
  // 127.0.0.1 is then a host on no network of this machine's.
  options.interfaces = [] {
    return std::vector<InterfaceAddress>{
        {*Ipv4::Parse("192.0.2.1"), *Ipv4::Parse("255.255.255.0")}};
  };
  auto host = Host::NewHost(0, 30, std::move(options));
  ASSERT_TRUE(host);
  LogCapture log;
  (*host)->EnableLAN({"player", 1});
  net.lan.SendTo((*host)->UdpPort(), simnet::BuildLanGameInfo(1, 2, "far", {1}, 1, 6112));
  ASSERT_TRUE(Eventually([&] { return log.Contains("from outside the local networks"); }));
  (*host)->Close();
  EXPECT_TRUE(net.services.RequestsTo("/corv-announce").empty());
}

// A LAN peer that guessed a game's UID must not play as the user.
TEST(HostNetwork, JoinsFromOtherComputersNeedTheSetting) {
  HostNetwork net;
  std::atomic<int> joins{0};
  HostOptions options = net.Options();
  options.interfaces = [] {
    return std::vector<InterfaceAddress>{
        {*Ipv4::Parse("192.0.2.1"), *Ipv4::Parse("255.255.255.0")}};
  };
  options.onJoin = [&](Host&, std::unique_ptr<TcpConnection>, JoinSlot) { ++joins; };
  auto host = Host::NewHost(0, 30, std::move(options));
  ASSERT_TRUE(host);
  Host& h = **host;
  ASSERT_TRUE(Eventually([&] { return h.ServerPort() != 0; }));
  auto refused = TcpConnection::Connect(Ipv4::Loopback(), h.ServerPort(), std::chrono::seconds(2));
  ASSERT_TRUE(refused);
  EXPECT_TRUE(testkit::PeerCloses(**refused));
  EXPECT_EQ(joins, 0);

  h.SetAllowLanJoins(true);
  auto allowed = TcpConnection::Connect(Ipv4::Loopback(), h.ServerPort(), std::chrono::seconds(2));
  ASSERT_TRUE(allowed);
  EXPECT_TRUE(Eventually([&] { return joins == 1; }));
}

// Idle connections hold their place only until the cap; past it, each new join takes the place
// of the oldest one still waiting for its first frame, whose connection is closed. A place
// comes free when its join has read its first frame.
TEST(HostNetwork, JoinsInProgressAreBoundedAndTheNewestGetsIn) {
  HostNetwork net;
  std::mutex mu;
  std::vector<JoinSlot> slots;
  std::vector<std::shared_ptr<TcpConnection>> accepted;
  HostOptions options = net.Options();
  options.onJoin = [&](Host&, std::unique_ptr<TcpConnection> conn, JoinSlot slot) {
    std::shared_ptr<TcpConnection> shared = std::move(conn);
    slot.OnEvicted([shared] { shared->Close(); });
    std::lock_guard lock(mu);
    slots.push_back(std::move(slot));
    accepted.push_back(std::move(shared));
  };
  auto host = Host::NewHost(0, 30, std::move(options));
  ASSERT_TRUE(host);
  Host& h = **host;
  ASSERT_TRUE(Eventually([&] { return h.ServerPort() != 0; }));
  auto connect = [&] {
    auto c = TcpConnection::Connect(Ipv4::Loopback(), h.ServerPort(), std::chrono::seconds(2));
    EXPECT_TRUE(c);
    return std::move(*c);
  };
  auto taken = [&] {
    std::lock_guard lock(mu);
    return slots.size();
  };
  LogCapture log;
  std::vector<std::unique_ptr<TcpConnection>> idle;
  for (int i = 0; i < kMaxJoinsInProgress; ++i) idle.push_back(connect());
  ASSERT_TRUE(Eventually([&] { return taken() == size_t{kMaxJoinsInProgress}; }));
  auto newest = connect();
  ASSERT_TRUE(Eventually([&] { return taken() == size_t{kMaxJoinsInProgress} + 1; }));
  EXPECT_TRUE(testkit::PeerCloses(*idle.front()));  // the oldest gave its place up
  EXPECT_FALSE(testkit::PeerCloses(*newest, std::chrono::milliseconds(0)));
  EXPECT_EQ(log.Count("too many joins in progress; closing the oldest that sent nothing"), 1);
  {
    std::lock_guard lock(mu);
    slots.back().Release();  // the newest read its first frame: its place is free
  }
  auto late = connect();  // takes that place
  ASSERT_TRUE(Eventually([&] { return taken() == size_t{kMaxJoinsInProgress} + 2; }));
  auto later = connect();  // takes the place of the oldest left
  ASSERT_TRUE(Eventually([&] { return taken() == size_t{kMaxJoinsInProgress} + 3; }));
  EXPECT_TRUE(testkit::PeerCloses(*idle[1]));
  EXPECT_FALSE(testkit::PeerCloses(*late, std::chrono::milliseconds(0)));
  EXPECT_FALSE(testkit::PeerCloses(*newest, std::chrono::milliseconds(0)));
}

}  // namespace
}  // namespace quorvane::lan
