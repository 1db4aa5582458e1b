#include "platform/socket.h"

#include <gtest/gtest.h>

#include <future>

namespace quorvane {
namespace {

using namespace std::chrono_literals;

// Shutting a game down relies on this: Close from another thread ends a blocked read, accept,
// receive or write at once, with the "closed" error.
TEST(Socket, CloseWakesEveryBlockedCall) {
  auto listener = std::move(*TcpListener::Listen(0));
  auto client = std::move(*TcpConnection::Connect(Ipv4::Loopback(), listener->Port(), 2s));
  auto server = std::move(*listener->Accept());
  auto udp = std::move(*UdpSocket::Open());

  auto read = std::async(std::launch::async, [&] {
    std::uint8_t b[16];
    return client->ReadSome(b);
  });
  auto accept = std::async(std::launch::async, [&] { return listener->Accept(); });
  auto receive = std::async(std::launch::async, [&] {
    std::uint8_t b[16];
    return udp->ReceiveFrom(b);
  });
  server->SetWriteLimit(std::nullopt);  // a write that would wait for ever on a peer not reading
  auto write = std::async(std::launch::async, [&] {
    std::vector<std::uint8_t> big(64 << 20);
    return server->WriteAll(big);
  });
  EXPECT_EQ(read.wait_for(100ms), std::future_status::timeout);  // really blocked

  client->Close();
  listener->Close();
  udp->Close();
  server->Close();
  ASSERT_EQ(read.wait_for(2s), std::future_status::ready);
  ASSERT_EQ(accept.wait_for(2s), std::future_status::ready);
  ASSERT_EQ(receive.wait_for(2s), std::future_status::ready);
  ASSERT_EQ(write.wait_for(2s), std::future_status::ready);
  EXPECT_EQ(read.get().error().code, ErrorCode::kClosed);
  EXPECT_EQ(accept.get().error().code, ErrorCode::kClosed);
  EXPECT_EQ(receive.get().error().code, ErrorCode::kClosed);
  EXPECT_FALSE(write.get());
}

}  // namespace
}  // namespace quorvane
