#include "session/frame_queue.h"

#include <gtest/gtest.h>

#include <deque>

#include "protocol/frame_builder.h"
#include "protocol/packet_ids.h"

namespace quorvane::session {
namespace {

protocol::Bytes Frame(std::uint8_t id, size_t payload) {
  return protocol::FrameBuilder(protocol::kW3gs, id)
      .Append(protocol::Bytes(payload, id))
      .Finish()
      .value();
}

std::vector<protocol::Bytes> Frames(const FrameQueue& q) {
  std::vector<protocol::Bytes> out;
  q.ForEach([&](std::span<const std::uint8_t> f) { out.push_back(protocol::ToBytes(f)); });
  return out;
}

// Frames leave the front and come in at the back, the freed front reused, many times over: what
// is kept is always exactly the frames pushed and not yet dropped, in order, whether the drops
// end within a stretch or take whole ones, and whether the front was walked or not.
class FrameQueueStretches : public testing::TestWithParam<size_t> {};

TEST_P(FrameQueueStretches, KeepsExactlyTheFramesNotYetDropped) {
  FrameQueue q(GetParam());
  std::deque<protocol::Bytes> model;
  std::uint8_t id = 0;
  for (int round = 0; round < 300; ++round) {
    int pushes = 1 + round % 7;
    protocol::Bytes run;
    for (int i = 0; i < pushes; ++i) {
      ++id;
      model.push_back(Frame(id, id % 40));
      if (round % 2) {
        q.Push(model.back());
      } else {
        protocol::Append(run, model.back());
      }
    }
    if (round % 2 == 0) q.PushRun(run, static_cast<size_t>(pushes));
    size_t drop = static_cast<size_t>(round % 5);
    q.PopFront(drop);
    for (size_t i = 0; i < drop && !model.empty(); ++i) model.pop_front();
    size_t modelBytes = 0;
    for (const auto& f : model) modelBytes += f.size();
    ASSERT_GE(q.BytesAtMost(), modelBytes);
    ASSERT_EQ(q.Frames(), model.size());
    if (round % 3 == 0) continue;  // left unwalked for the next drops
    ASSERT_EQ(Frames(q), std::vector<protocol::Bytes>(model.begin(), model.end())) << round;
    protocol::Bytes all;
    for (const auto& f : model) protocol::Append(all, f);
    ASSERT_EQ(protocol::ToBytes(q.All()), all);
    ASSERT_EQ(q.Bytes(), all.size());
    ASSERT_EQ(q.Frames(), model.size());
  }
  q.PopFront(q.Frames() + 5);  // more than there are: all go
  EXPECT_TRUE(q.Empty());
  EXPECT_EQ(q.Bytes(), 0u);
  EXPECT_EQ(q.BytesAtMost(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Lengths, FrameQueueStretches, testing::Values(1, 3, 8, 4096));

}  // namespace
}  // namespace quorvane::session
