#include "relay/frame_queue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <memory>

#include "protocol/frame_builder.h"
#include "protocol/packet_ids.h"

namespace quorvane::relay {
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

// Frames leave the front and come in at the back, many times over, copied one by one, copied a
// run at a time, or lent a run at a time from blocks that a reader fills piece after piece and
// then leaves to the queue: what is kept is always exactly the frames pushed and not yet
// dropped, in order, whether the drops end within a segment or take whole ones, and whether the
// front was walked or not. A lent block lives exactly as long as a frame in it is kept.
class FrameQueueSegments : public testing::TestWithParam<size_t> {};

TEST_P(FrameQueueSegments, KeepsExactlyTheFramesNotYetDropped) {
  FrameQueue q(GetParam());
  std::deque<protocol::Bytes> model;
  std::shared_ptr<protocol::Bytes> block;  // the reader's, being filled
  size_t filled = 0;
  std::vector<std::weak_ptr<protocol::Bytes>> blocks;
  std::uint8_t id = 0;
  for (int round = 0; round < 300; ++round) {
    int pushes = 1 + round % 7;
    protocol::Bytes run;
    for (int i = 0; i < pushes; ++i) {
      ++id;
      model.push_back(Frame(id, id % 40));
      if (round % 3 == 1) {
        q.Push(model.back());
      } else {
        protocol::Append(run, model.back());
      }
    }
    if (round % 3 == 0) q.PushRun(run, static_cast<size_t>(pushes));
    if (round % 3 == 2) {
      if (!block || block->size() - filled < run.size()) {
        block = std::make_shared<protocol::Bytes>(1000);
        blocks.push_back(block);
        filled = 0;
      }
      std::copy(run.begin(), run.end(), block->begin() + static_cast<std::ptrdiff_t>(filled));
      q.PushRun(std::span(*block).subspan(filled, run.size()), static_cast<size_t>(pushes), block);
      filled += run.size();
      if (round % 4 == 2) block.reset();  // the reader moves on: only the queue holds it
    }
    size_t drop = static_cast<size_t>(round % 5);
    q.PopFront(drop);
    for (size_t i = 0; i < drop && !model.empty(); ++i) model.pop_front();
    size_t modelBytes = 0;
    for (const auto& f : model) modelBytes += f.size();
    ASSERT_GE(q.BytesAtMost(), modelBytes);
    ASSERT_EQ(q.Frames(), model.size());
    if (round % 3 == 0) continue;  // left unwalked for the next drops
    ASSERT_EQ(Frames(q), std::vector<protocol::Bytes>(model.begin(), model.end())) << round;
    protocol::Bytes all, runs;
    for (const auto& f : model) protocol::Append(all, f);
    q.ForEachRun([&](std::span<const std::uint8_t> r) { protocol::Append(runs, r); });
    ASSERT_EQ(runs, all);
    ASSERT_EQ(q.Bytes(), all.size());
    ASSERT_EQ(q.Frames(), model.size());
  }
  block.reset();
  ASSERT_FALSE(blocks.back().expired());  // its frames are kept where they were, not copied
  q.PopFront(q.Frames() + 5);             // more than there are: all go
  EXPECT_TRUE(q.Empty());
  EXPECT_EQ(q.Bytes(), 0u);
  EXPECT_EQ(q.BytesAtMost(), 0u);
  for (const auto& b : blocks) EXPECT_TRUE(b.expired());  // nothing kept: every block let go
}

INSTANTIATE_TEST_SUITE_P(Lengths, FrameQueueSegments, testing::Values(1, 3, 8, 4096));

}  // namespace
}  // namespace quorvane::relay
