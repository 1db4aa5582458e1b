#include "demo/lan_join.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "base/stop_signal.h"
#include "net/socket.h"
#include "protocol/frame.h"
#include "simnet/records.h"
#include "testkit/waits.h"

namespace quorvane::demo {
namespace {

// Ctrl-C while the other side holds the connection without a word (a relay waiting for a host
// that is away): the tool leaves within a second all the same, and says that it closed the
// connection unanswered.
TEST(LanJoin, LeavingTakesASecondAtMostWhateverTheOtherSideDoes) {
  auto listener = TcpListener::Listen(0, Ipv4::Loopback());
  ASSERT_TRUE(listener);
  std::atomic<bool> joined = false;
  std::unique_ptr<TcpConnection> held;
  std::thread host([&] {
    auto conn = (*listener)->Accept();
    if (!conn) return;
    held = std::move(*conn);
    joined = true;
  });
  auto screen = UdpSocket::Open();  // a free port for the LAN screen, taken again below
  ASSERT_TRUE(screen);
  const int port = (*screen)->Port();
  screen->reset();
  auto sender = UdpSocket::Open();
  ASSERT_TRUE(sender);
  auto advertisement = simnet::BuildLanGameInfo(
      1, 2, "held", simnet::EncodeStatString(simnet::StatStringFor("Maps\\held.w3x")), 9,
      static_cast<std::uint16_t>((*listener)->Port()));
  // The game is advertised again and again, as a LAN host does, until the test ends.
  StopSignal advertised;
  std::thread lan([&] {
    do {
      (void)(*sender)->SendTo(Ipv4::Loopback(), port, advertisement);
    } while (!advertised.WaitFor(std::chrono::milliseconds(20)));
  });
  StopSignal leave;
  std::atomic<std::chrono::steady_clock::time_point> asked{};
  std::thread ctrlC([&] {
    if (!testkit::Eventually([&] { return joined.load(); })) return;
    asked = std::chrono::steady_clock::now();
    leave.Stop();
  });
  ListOptions list{.port = port, .wait = std::chrono::seconds(5)};
  auto turns = JoinLanGame({"held", "Player", list, [](const std::string&) {}}, leave);
  auto left = std::chrono::steady_clock::now();
  ctrlC.join();
  advertised.Stop();
  lan.join();
  host.join();
  ASSERT_TRUE(turns) << turns.error().message;
  EXPECT_TRUE(turns->closedUnanswered);
  EXPECT_LT(left - asked.load(), kLeaveWait + std::chrono::seconds(2));
  ASSERT_TRUE(held);
  // Its leave reached the other side before the connection went.
  held->SetReadDeadline(left + std::chrono::seconds(2));
  auto join = protocol::ReadPacket(*held);
  ASSERT_TRUE(join);
  auto leaveFrame = protocol::ReadPacket(*held);
  ASSERT_TRUE(leaveFrame);
  EXPECT_EQ((*leaveFrame)[1], 0x21);  // W3GS_LEAVEGAME
}

}  // namespace
}  // namespace quorvane::demo
