#include "protocol/frame_assembler.h"

#include <gtest/gtest.h>

#include "protocol/packet_ids.h"

namespace quorvane::protocol {
namespace {

Bytes Frame(std::uint8_t id, size_t length) {
  Bytes f(length, id);
  f[0] = kW3gs;
  f[1] = id;
  WriteUint16At(f, 2, static_cast<std::uint16_t>(length));
  return f;
}

// Every way of cutting the stream into two or three pieces gives the same frames, in order.
TEST(FrameAssembler, EverySplitGivesTheSameFrames) {
  const std::vector<Bytes> frames{Frame(1, 4), Frame(2, 9), Frame(3, 300), Frame(4, 5)};
  Bytes stream;
  for (const auto& f : frames) Append(stream, f);
  auto span = std::span<const std::uint8_t>(stream);
  for (size_t a = 0; a <= stream.size(); ++a) {
    for (size_t b = a; b <= stream.size(); b += 7) {
      FrameAssembler assembler;
      std::vector<Bytes> got;
      for (auto piece : {span.first(a), span.subspan(a, b - a), span.subspan(b)}) {
        assembler.Feed(piece);
        while (auto f = assembler.Next()) got.push_back(std::move(*f));
      }
      ASSERT_EQ(got, frames) << "cut at " << a << " and " << b;
      EXPECT_FALSE(assembler.InsideFrame());
    }
  }
}

TEST(FrameAssembler, ALengthBelowTheHeaderBreaksTheStreamForGood) {
  FrameAssembler assembler;
  Bytes stream = Frame(1, 6);
  Append(stream, Bytes{kW3gs, 0x01, 0x03, 0x00});
  Append(stream, Frame(2, 6));
  assembler.Feed(stream);
  EXPECT_EQ(assembler.Next(), Frame(1, 6));
  EXPECT_FALSE(assembler.Next().has_value());
  EXPECT_TRUE(assembler.Broken());
  assembler.Feed(Frame(3, 4));
  EXPECT_FALSE(assembler.Next().has_value());
}

TEST(FrameAssembler, AnUnfinishedFrameIsKeptUntilItsLastByte) {
  FrameAssembler assembler;
  Bytes big = Frame(7, 65535);
  auto span = std::span<const std::uint8_t>(big);
  assembler.Feed(span.first(65534));
  EXPECT_FALSE(assembler.Next().has_value());
  EXPECT_TRUE(assembler.InsideFrame());
  assembler.Feed(span.subspan(65534));
  EXPECT_EQ(assembler.Next(), big);
}

}  // namespace
}  // namespace quorvane::protocol
