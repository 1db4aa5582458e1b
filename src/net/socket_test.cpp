#include "net/socket.h"

#include <gtest/gtest.h>

#include <future>

namespace quorvane {
namespace {

using namespace std::chrono_literals;

// Shutting a game down relies on this: Close from another thread ends a blocked read, accept,
// receive or write at once, with the "closed" error.
TEST(Socket, CloseWakesEveryBlockedCall) {
  auto listener = std::move(*TcpListener::Listen(0));
  // Two links: one nobody writes to (the read waits on it), one whose reader never reads (the
  // write fills both systems' buffers and then cannot progress).
  auto quiet = std::move(*TcpConnection::Connect(Ipv4::Loopback(), listener->Port(), 2s));
  auto quietPeer = std::move(*listener->Accept());
  auto deaf = std::move(*TcpConnection::Connect(Ipv4::Loopback(), listener->Port(), 2s));
  auto writer = std::move(*listener->Accept());
  auto udp = std::move(*UdpSocket::Open());

  auto read = std::async(std::launch::async, [&] {
    std::uint8_t b[16];
    return quiet->ReadSome(b);
  });
  auto accept = std::async(std::launch::async, [&] { return listener->Accept(); });
  auto receive = std::async(std::launch::async, [&] {
    std::uint8_t b[16];
    return udp->ReceiveFrom(b);
  });
  writer->SetWriteLimit(std::nullopt);  // without Close, this write would wait for ever
  auto write = std::async(std::launch::async, [&] {
    std::vector<std::uint8_t> big(64 << 20);
    return writer->WriteAll(big);
  });
  // None of them can finish on its own; give each the time to block.
  EXPECT_EQ(read.wait_for(100ms), std::future_status::timeout);
  EXPECT_EQ(accept.wait_for(0s), std::future_status::timeout);
  EXPECT_EQ(receive.wait_for(0s), std::future_status::timeout);
  EXPECT_EQ(write.wait_for(0s), std::future_status::timeout);

  quiet->Close();
  listener->Close();
  udp->Close();
  writer->Close();
  ASSERT_EQ(read.wait_for(5s), std::future_status::ready);
  ASSERT_EQ(accept.wait_for(5s), std::future_status::ready);
  ASSERT_EQ(receive.wait_for(5s), std::future_status::ready);
  ASSERT_EQ(write.wait_for(5s), std::future_status::ready);
  auto readResult = read.get();
  auto acceptResult = accept.get();
  auto receiveResult = receive.get();
  auto writeResult = write.get();
  ASSERT_FALSE(readResult.has_value());
  ASSERT_FALSE(acceptResult.has_value());
  ASSERT_FALSE(receiveResult.has_value());
  ASSERT_FALSE(writeResult.has_value());
  EXPECT_EQ(readResult.error().code, ErrorCode::kClosed);
  EXPECT_EQ(acceptResult.error().code, ErrorCode::kClosed);
  EXPECT_EQ(receiveResult.error().code, ErrorCode::kClosed);
  EXPECT_EQ(writeResult.error().code, ErrorCode::kClosed);
}

// A port this program listens on is its own: no second socket (on Windows, of any user) can
// bind it beside the first and take the connections meant for it. The shared LAN socket is the
// one exception, shared with a running game.
TEST(Socket, ListenersAndUnsharedSocketsOwnTheirPorts) {
  auto listener = TcpListener::Listen(0, Ipv4::Loopback());
  ASSERT_TRUE(listener);
  EXPECT_FALSE(TcpListener::Listen((*listener)->Port(), Ipv4::Loopback()));
  auto udp = UdpSocket::Open(0, false);
  ASSERT_TRUE(udp);
  EXPECT_FALSE(UdpSocket::Open((*udp)->Port(), false));
  auto lan = UdpSocket::Open(0, true);
  ASSERT_TRUE(lan);
  EXPECT_TRUE(UdpSocket::Open((*lan)->Port(), true));
}

}  // namespace
}  // namespace quorvane
