#include "session/frame_link.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "base/log.h"
#include "simnet/game_host.h"
#include "testkit/log_capture.h"

namespace quorvane::session {
namespace {

using namespace std::chrono_literals;

// A peer that reads a trickle lets every single write finish within the limit; the limit
// covers the whole queue instead, so such a peer breaks its link rather than stretch the game.
TEST(FrameLink, AQueueThatDoesNotEmptyWithinTheLimitBreaksTheLink) {
  auto [near, far] = simnet::LoopbackPair();
  FrameLink link(std::move(near), 300ms);
  std::atomic<bool> stop{false};
  std::atomic<size_t> read{0};
  std::thread trickle([&, far = far.get()] {
    std::uint8_t buffer[16 << 10];
    while (!stop) {
      far->SetReadDeadline(std::chrono::steady_clock::now() + 20ms);
      auto n = far->ReadSome(buffer);
      if (n && *n == 0) return;  // the link was closed
      if (n) read += *n;
      std::this_thread::sleep_for(20ms);  // 16 KiB per 20 ms: about 0.8 MB/s
    }
  });
  // 32 MiB: far more than the system's buffers and the trickle can take in 300 ms.
  for (int i = 0; i < 2048; ++i) link.Push(protocol::Bytes(16 << 10, 0x42));
  LogCapture log;
  auto start = std::chrono::steady_clock::now();
  link.Flush();
  auto took = std::chrono::steady_clock::now() - start;
  stop = true;
  trickle.join();
  EXPECT_TRUE(link.Conn().Closed());
  EXPECT_TRUE(log.Contains("[conn] error writing: write: i/o timeout"));
  EXPECT_LT(read.load(), size_t{32} << 20);
  EXPECT_LT(took, 10s);  // per frame, the old limit let this go on for some 40 s
}

// Lent frames keep their place among the queued ones: they follow what was queued before them
// and precede what is queued after. A loan ended before a flush is copied, so the caller may
// then use its storage again without changing what the peer gets.
TEST(FrameLink, LentFramesKeepTheirPlaceAndOutliveTheLoan) {
  auto [near, far] = simnet::LoopbackPair();
  FrameLink link(std::move(near), 2s);
  protocol::Bytes piece = {1, 2, 3};
  link.Push(protocol::Bytes{0});
  link.Lend(piece);
  link.Push(protocol::Bytes{4});
  link.Lend(piece);
  link.EndLoan();
  piece.assign({9, 9, 9});  // the reader reads into it again
  link.Flush();
  link.Lend(piece);
  link.Flush();  // written as it now is
  link.EndLoan();
  link.Close();
  protocol::Bytes got, buffer(64);
  while (true) {
    auto n = far->ReadSome(buffer);
    if (!n || *n == 0) break;
    got.insert(got.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(*n));
  }
  EXPECT_EQ(got, (protocol::Bytes{0, 1, 2, 3, 4, 1, 2, 3, 9, 9, 9}));
}

}  // namespace
}  // namespace quorvane::session
