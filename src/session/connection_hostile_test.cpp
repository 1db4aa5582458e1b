// A relayed game against hosts that misbehave on purpose: a flood of slot tables, a host that
// stops reading, a host that never acknowledges, and local connections that never speak.
#include <gtest/gtest.h>

#include <fstream>
#include <future>

#include "base/log.h"
#include "lan/host.h"
#include "session/session_registry.h"
#include "simnet/lobby_packets.h"
#include "simnet/records.h"
#include "testkit/child_process.h"
#include "testkit/datagrams.h"
#include "testkit/log_capture.h"
#include "testkit/session_fixture.h"
#include "testkit/waits.h"

namespace quorvane::session::test {
namespace {

using testkit::Eventually;

// A game host that does exactly what the test tells it, over a real loopback socket.
class RawHost {
 public:
  RawHost() : listener_(std::move(*TcpListener::Listen(0))) {
    thread_ = std::thread([this] {
      auto c = listener_->Accept();
      std::lock_guard lock(mu_);
      if (c) link_ = std::move(*c);
      cv_.notify_all();
    });
  }
  ~RawHost() {
    listener_->Close();
    {
      std::lock_guard lock(mu_);
      if (link_) link_->Close();
    }
    thread_.join();
    if (drain_.joinable()) drain_.join();
  }
  int Port() const { return listener_->Port(); }
  TcpConnection& Link() {
    std::unique_lock lock(mu_);
    cv_.wait_for(lock, 5s, [this] { return link_ != nullptr; });
    if (!link_) std::abort();
    return *link_;
  }
  Bytes Read() {
    Link().SetReadDeadline(std::chrono::steady_clock::now() + 5s);
    return protocol::ReadPacket(Link()).value_or(Bytes{});
  }
  void Send(const Bytes& frame) { (void)Link().WriteAll(frame); }
  // Reads and drops everything from now on, without ever acknowledging.
  void Drain() {
    TcpConnection& link = Link();
    link.SetReadDeadline(std::nullopt);
    drain_ = std::thread([&link] {
      while (protocol::ReadPacket(link)) {
      }
    });
  }

 private:
  std::unique_ptr<TcpListener> listener_;
  std::thread thread_, drain_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::unique_ptr<TcpConnection> link_;
};

using testkit::ThreadsOfThisProcess;

TEST(HostileHost, ASlotTableFloodMakesOneSpoofCheck) {
  Session s;
  RawHost host;
  PointAt(s.lookup, host.Port());
  s.Start();
  ASSERT_FALSE(host.Read().empty());  // the join
  int threadsBefore = ThreadsOfThisProcess();
  const Bytes slots = W3gs(w3gs::kSlotInfoJoin, Bytes{0, 0, 2});
  for (int i = 0; i < 3000; ++i) host.Send(slots);
  const Bytes marker = W3gs(0x3D, Bytes{1});
  host.Send(marker);
  ASSERT_TRUE(s.local->WaitFor([&](auto& r) { return !r.empty() && r.back() == marker; }, 10s));
  // The game's own tasks start meanwhile (relay, watchdog, one spoof check); a task per slot
  // table would have made thousands.
  EXPECT_LE(ThreadsOfThisProcess(), threadsBefore + 8);
  // The one check posts after its short delay; the game then ends, and with it every task that
  // could have posted another.
  EXPECT_TRUE(testkit::Eventually([&] { return !s.services.RequestsTo("/spoofcheck").empty(); }));
  s.conn->Close();
  s.conn->Wait();
  EXPECT_EQ(s.services.RequestsTo("/spoofcheck").size(), 1u);
}

// Sends 64 KiB frames from the local client until the game closes its end.
std::thread Flood(FakeLocalClient& local) {
  return std::thread([&local] {
    const Bytes big = W3gs(0x26, Bytes(65000, 0x11));
    for (int i = 0; i < 2000 && !local.Closed(); ++i) local.Send(big);
  });
}

// Relaying has stalled when the count stops moving between two looks.
bool Stalled(Connection& conn) {
  auto before = conn.Snapshot().totalLocalPackets;
  std::this_thread::sleep_for(100ms);
  return before > 10 && conn.Snapshot().totalLocalPackets == before;
}

// The game's join, as `host` receives it.
void JoinRawHost(Session& s, RawHost& host) {
  PointAt(s.lookup, host.Port());
  s.Start();
  ASSERT_FALSE(host.Read().empty());
}

// A host that refuses the join: the game hears the refusal, and the live panel says why in words.
TEST(HostileHost, ARefusedJoinSaysWhy) {
  struct Case {
    std::uint32_t code;
    std::string reason;
  };
  for (const Case& c :
       {Case{w3gs::kRejectFull, "The host refused the join: the game is full."},
        Case{w3gs::kRejectStarted, "The host refused the join: the game has started."},
        Case{w3gs::kRejectWrongPassword, "The host refused the login: log in again."},
        Case{0x42, "The host refused the join (reason 66)."}}) {
    Session s;
    RawHost host;
    JoinRawHost(s, host);
    const Bytes refusal = w3gs::RejectJoinPacket(c.code);
    host.Send(refusal);
    host.Link().Close();
    ASSERT_TRUE(s.local->WaitFor([&](auto& r) { return !r.empty() && r.front() == refusal; }));
    ASSERT_TRUE(Eventually([&] { return s.conn->Snapshot().closed; }));
    EXPECT_EQ(s.conn->Snapshot().reason, c.reason);
  }
}

// Small local frames until the game closes the local client's connection.
void SendUntilClosed(FakeLocalClient& local) {
  for (int i = 0; i < 200 && !local.Closed(); ++i) local.Send(W3gs(0x26, Bytes(1000, 7)));
}

// Join, slot table and the offer; a host that does not speak GProxy++ leaves it unanswered, and
// the game's frames go on without protection once the offer's answer is overdue.
void JoinWithoutProtection(Session& s, RawHost& host) {
  s.options.timings.offerAnswerLimit = 50ms;
  JoinRawHost(s, host);
  host.Send(SlotInfo(2));
  ASSERT_EQ(host.Read(), gps::Encode(gps::Init{}));
}

// A host that does not count the join tells so by acknowledging 0 frames first; a host that
// reads whatever is buffered before it answers the offer would count a frame that came in the
// offer's segment. So nothing follows the offer until the host's answer, however the local game
// sends: the answer then always acknowledges 0.
TEST(HostileHost, NothingFollowsTheOfferUntilTheHostAnswersIt) {
  Session s;
  RawHost host;
  LogCapture log;
  JoinRawHost(s, host);
  host.Send(SlotInfo(2));
  ASSERT_EQ(host.Read(), gps::Encode(gps::Init{}));
  s.local->Send(LocalFrame(1));
  s.local->Send(LocalFrame(2));
  ASSERT_TRUE(Eventually([&] { return s.conn->Snapshot().totalLocalPackets == 3; }));
  // Read by the relay, yet held: the host's side of the link stays empty.
  host.Link().SetReadDeadline(std::chrono::steady_clock::now() + 200ms);
  auto early = protocol::ReadPacket(host.Link());
  ASSERT_FALSE(early);
  EXPECT_EQ(early.error().code, ErrorCode::kTimeout);
  // The answer, and in the same breath the first acknowledgement: of 0 frames.
  host.Send(protocol::FrameBuilder(protocol::kGproxy, gps::kInit)
                .Uint16(static_cast<std::uint16_t>(host.Port()))
                .Byte(1)
                .Uint32(0xC0FFEE)
                .Byte(3)
                .Finish()
                .value());
  host.Send(protocol::FrameBuilder(protocol::kGproxy, gps::kAck).Uint32(0).Finish().value());
  EXPECT_EQ(host.Read(), LocalFrame(1));
  EXPECT_EQ(host.Read(), LocalFrame(2));
  EXPECT_TRUE(Eventually([&] { return log.Contains("host does not count the join"); }));
  // Both frames wait for the host's acknowledgement, for a resend after a cut.
  EXPECT_EQ(s.conn->Snapshot().buffered, 2u);
}

TEST(HostileHost, AHostThatStopsReadingNeverFreezesTheGame) {
  Session s;
  RawHost host;
  JoinWithoutProtection(s, host);
  std::thread flood = Flood(*s.local);
  // The host's buffers are full and the relay waits on its write; the game still answers.
  ASSERT_TRUE(Eventually([&] { return Stalled(*s.conn); }, 10s));
  auto closing = std::async(std::launch::async, [&] { s.conn->Close(); });
  EXPECT_EQ(closing.wait_for(2s), std::future_status::ready);
  auto waiting = std::async(std::launch::async, [&] { s.conn->Wait(); });
  EXPECT_EQ(waiting.wait_for(5s), std::future_status::ready);  // the write's deadline at most
  EXPECT_TRUE(s.local->WaitForClose());
  s.local->Close();  // wakes the flood's send
  flood.join();
}

TEST(HostileHost, AWriteThatRunsOutOfTimeBreaksTheLink) {
  Session s;
  s.options.timings.writeLimit = 200ms;
  // Only the write limit may end this game: the flood (130 MB) never reaches the buffers' cap,
  // however fast the machine fills them.
  s.options.maxBufferedBytes = 256u << 20;
  RawHost host;
  LogCapture log;
  JoinWithoutProtection(s, host);
  std::thread flood = Flood(*s.local);
  EXPECT_TRUE(s.local->WaitForClose(10s));  // no protection armed: the game ends
  s.local->Close();
  flood.join();
  EXPECT_TRUE(log.Contains("[conn] error writing: write: i/o timeout"));
}

TEST(HostileHost, FramesNeverAcknowledgedAreCapped) {
  Session s;
  s.options.maxBufferedBytes = size_t{64} * 1024;
  RawHost host;
  LogCapture log;
  JoinWithoutProtection(s, host);
  host.Send(Bytes{0xF8, 0x01, 12, 0, 0x10, 0x27, 0, 1, 2, 3, 4, 3});  // protection granted
  ASSERT_TRUE(Eventually([&] { return s.conn->Snapshot().gproxy; }));
  host.Drain();
  SendUntilClosed(*s.local);
  EXPECT_TRUE(s.local->WaitForClose());
  EXPECT_TRUE(log.Contains("bytes wait for the host's acknowledgement; ending the game"));
  EXPECT_LE(s.conn->Snapshot().buffered * 1004, s.options.maxBufferedBytes);
}

// Until the host answers the join, local frames wait for the offer to go first; they are capped
// all the same.
TEST(HostileHost, FramesHeldForASilentHostAreCapped) {
  Session s;
  s.options.maxBufferedBytes = size_t{64} * 1024;
  RawHost host;
  LogCapture log;
  JoinRawHost(s, host);
  SendUntilClosed(*s.local);
  EXPECT_TRUE(s.local->WaitForClose());
  EXPECT_TRUE(log.Contains("bytes wait for the host's acknowledgement; ending the game"));
}

TEST(HostileLocal, ASilentJoinIsClosedAndGivesItsPlaceBack) {
  Session s;
  s.options.timings.joinFirstFrameLimit = 100ms;
  auto places = std::make_shared<lan::JoinPlaces>(1);
  auto [proxySide, clientSide] = simnet::LoopbackPair();
  LogCapture log;
  s.conn = Connection::NewConnection(s.lookup, std::move(proxySide), "player", 42, s.options,
                                     places->Take().slot);
  FakeLocalClient local(std::move(clientSide));
  EXPECT_TRUE(local.WaitForClose());
  EXPECT_TRUE(Eventually([&] { return places->InUse() == 0; }));
  EXPECT_TRUE(log.Contains("[conn] error reading local: read: i/o timeout"));
}

// A thousand idle connections to the join port: threads and descriptors stay bounded.
TEST(HostileLocal, AConnectionFloodStaysBounded) {
  SessionOptions options;
  options.timings.joinFirstFrameLimit = 2s;
  RelayingHost relaying(options, 30);
  ASSERT_TRUE(relaying.Listening());
  auto& host = relaying.host;
  int threadsBefore = ThreadsOfThisProcess();
  std::vector<std::unique_ptr<TcpConnection>> idle;
  for (int i = 0; i < 1000; ++i) {
    auto c = TcpConnection::Connect(Ipv4::Loopback(), host->ServerPort(), 2s);
    ASSERT_TRUE(c) << i;
    idle.push_back(std::move(*c));
  }
  // Each new join takes the place of the oldest that sent nothing: all but the newest few are
  // closed long before the joins' own limit.
  int closed = 0;
  for (size_t i = 0; i + lan::kMaxJoinsInProgress < idle.size(); ++i) {
    if (testkit::PeerCloses(*idle[i], 1s)) ++closed;
  }
  EXPECT_EQ(closed, 1000 - lan::kMaxJoinsInProgress);
  EXPECT_TRUE(Eventually(
      [&] { return ThreadsOfThisProcess() <= threadsBefore + lan::kMaxJoinsInProgress + 2; }));
  host->Close();
}

// A game host that takes every connection and keeps it, counting them.
class CountingHost {
 public:
  CountingHost() : listener_(std::move(*TcpListener::Listen(0))) {
    thread_ = std::thread([this] {
      while (auto c = listener_->Accept()) {
        std::lock_guard lock(mu_);
        links_.push_back(std::move(*c));
      }
    });
  }
  ~CountingHost() {
    listener_->Close();
    thread_.join();
  }
  int Port() const { return listener_->Port(); }
  size_t Accepted() {
    std::lock_guard lock(mu_);
    return links_.size();
  }

 private:
  std::unique_ptr<TcpListener> listener_;
  std::mutex mu_;
  std::vector<std::unique_ptr<TcpConnection>> links_;
  std::thread thread_;
};

// Real joins by the dozen: four games are relayed, the others are refused at the join (one log
// line for the burst) and never reach the host. A game that ends lets go of its sockets and its
// seat at once, so the next join gets in without anyone looking at the games.
TEST(HostileLocal, AFloodOfRealJoinsRelaysAtMostFourGames) {
  CountingHost realHost;
  RelayingHost relaying;
  ASSERT_TRUE(relaying.Listening());
  auto& host = relaying.host;
  auto& games = relaying.games;
  simnet::RecordSpec spec{.address = Ipv4::Loopback(),
                          .port = static_cast<std::uint16_t>(realHost.Port())};
  host->SetGames({protocol::RawGame{simnet::BuildRecord(spec)}});
  ASSERT_EQ(host->ListGames().size(), 1u);
  std::uint32_t uid = host->ListGames()[0].uid;

  LogCapture log;
  auto join = [&](int i) {
    auto c = TcpConnection::Connect(Ipv4::Loopback(), host->ServerPort(), 2s);
    EXPECT_TRUE(c);
    auto local = std::make_unique<FakeLocalClient>(std::move(*c));
    local->Send(simnet::ReqJoinPacket({uid, spec.entryKey, 6112, "Player" + std::to_string(i)}));
    return local;
  };
  std::vector<std::unique_ptr<FakeLocalClient>> locals;
  for (int i = 0; i < 4; ++i) locals.push_back(join(i));
  ASSERT_TRUE(Eventually([&] { return realHost.Accepted() == 4; }));
  std::vector<std::unique_ptr<FakeLocalClient>> refused;
  for (int i = 4; i < 40; ++i) refused.push_back(join(i));
  for (auto& r : refused) EXPECT_TRUE(r->WaitForClose());
  // Every refusal has been decided, and none led to the host.
  EXPECT_EQ(realHost.Accepted(), 4u);
  EXPECT_EQ(games.Seats()->Taken(), 4);
  EXPECT_EQ(log.Count("games are relayed already; refusing more joins"), 1);

  locals.front().reset();  // the player leaves one game
  EXPECT_TRUE(Eventually([&] { return games.Seats()->Taken() == 3 && games.Kept() == 3; }));
  auto next = join(99);
  EXPECT_TRUE(Eventually([&] { return realHost.Accepted() == 5; }));
  host->Close();
}

}  // namespace
}  // namespace quorvane::session::test
