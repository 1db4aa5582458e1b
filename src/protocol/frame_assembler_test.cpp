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

std::vector<Bytes> Cut(FrameAssembler& assembler, std::span<const std::uint8_t> piece) {
  return CutCopies(assembler, piece);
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
        for (auto& f : Cut(assembler, piece)) got.push_back(std::move(f));
      }
      ASSERT_EQ(got, frames) << "cut at " << a << " and " << b;
      EXPECT_FALSE(assembler.InsideFrame());
    }
  }
}

// In runs, the same frames come out, and the ones asked for alone come in runs of their own;
// every other run is as long as the piece allows, long runs of one length among them (a lone
// frame and a frame of another length within them, a piece ending anywhere).
TEST(FrameAssembler, RunsHoldTheSameFramesAndTheLoneOnesAlone) {
  std::vector<Bytes> frames{Frame(1, 4), Frame(2, 9),  Frame(3, 30),
                            Frame(1, 5), Frame(3, 12), Frame(3, 6)};
  for (int i = 0; i < 29; ++i) frames.push_back(i == 13 ? Frame(3, 7) : Frame(2, 7));
  frames.push_back(Frame(1, 8));
  for (int i = 0; i < 11; ++i) frames.push_back(i == 9 ? Frame(2, 6) : Frame(2, 7));
  Bytes stream;
  for (const auto& f : frames) Append(stream, f);
  auto span = std::span<const std::uint8_t>(stream);
  for (size_t a = 0; a <= stream.size(); ++a) {
    FrameAssembler assembler;
    std::vector<Bytes> got;
    for (auto piece : {span.first(a), span.subspan(a)}) {
      int runsInPiece = 0;
      bool lastWasRun = false;  // of frames not asked for alone
      assembler.CutRuns(
          piece,
          [&](FrameAssembler::Frame run, size_t count) {
            bool lone = run[1] == 3;
            // The frame a piece finishes comes first, alone; after it runs are whole.
            EXPECT_FALSE(!lone && lastWasRun && runsInPiece > 1) << "cut at " << a;
            ++runsInPiece, lastWasRun = !lone;
            for (size_t i = 0; i < count; ++i) {
              got.push_back(ToBytes(run.first(FrameLength(run))));
              run = run.subspan(FrameLength(run));
              if (got.back()[1] == 3) {
                EXPECT_EQ(count, 1u) << "cut at " << a;
              }
            }
            EXPECT_TRUE(run.empty()) << "cut at " << a;
            return true;
          },
          [](FrameAssembler::Frame f) { return f[1] == 3; });
    }
    ASSERT_EQ(got, frames) << "cut at " << a;
  }
}

// A length below the header's within a long run of one length: the frames before it come out,
// nothing after.
TEST(FrameAssembler, ABrokenFrameWithinARunOfOneLengthEndsIt) {
  Bytes stream;
  for (int i = 0; i < 20; ++i) Append(stream, Frame(2, 7));
  WriteUint16At(stream, 7 * 11 + 2, 3);  // the 12th
  FrameAssembler assembler;
  size_t frames = 0;
  assembler.CutRuns(
      stream, [&](FrameAssembler::Frame, size_t count) { return frames += count, true; },
      [](FrameAssembler::Frame) { return false; });
  EXPECT_EQ(frames, 11u);
  EXPECT_TRUE(assembler.Broken());
}

// A frame within one piece is that piece's own bytes; only the one a piece leaves unfinished is
// kept, and it comes out whole with the next.
TEST(FrameAssembler, FramesWithinAPieceAreViewsOfIt) {
  Bytes stream = Frame(1, 20);
  Append(stream, Frame(2, 20));
  Append(stream, Frame(3, 20));
  auto piece = std::span<const std::uint8_t>(stream).first(50);
  FrameAssembler assembler;
  std::vector<const std::uint8_t*> at;
  assembler.Cut(piece, [&](FrameAssembler::Frame f) {
    at.push_back(f.data());
    return true;
  });
  EXPECT_EQ(at, (std::vector<const std::uint8_t*>{stream.data(), stream.data() + 20}));
  EXPECT_TRUE(assembler.InsideFrame());
  EXPECT_EQ(Cut(assembler, std::span<const std::uint8_t>(stream).subspan(50)),
            std::vector<Bytes>{Frame(3, 20)});
}

TEST(FrameAssembler, ALengthBelowTheHeaderBreaksTheStreamForGood) {
  Bytes stream = Frame(1, 6);
  Append(stream, Bytes{kW3gs, 0x01, 0x03, 0x00});
  Append(stream, Frame(2, 6));
  for (size_t split : {size_t{0}, size_t{7}, size_t{8}}) {  // the bad header whole, or in two
    FrameAssembler assembler;
    auto span = std::span<const std::uint8_t>(stream);
    auto got = Cut(assembler, span.first(split));
    for (auto& f : Cut(assembler, span.subspan(split))) got.push_back(std::move(f));
    EXPECT_EQ(got, std::vector<Bytes>{Frame(1, 6)}) << split;
    EXPECT_TRUE(assembler.Broken());
    EXPECT_TRUE(Cut(assembler, Frame(3, 4)).empty());
  }
}

TEST(FrameAssembler, AnUnfinishedFrameIsKeptUntilItsLastByte) {
  FrameAssembler assembler;
  Bytes big = Frame(7, 65535);
  auto span = std::span<const std::uint8_t>(big);
  EXPECT_TRUE(Cut(assembler, span.first(65534)).empty());
  EXPECT_TRUE(assembler.InsideFrame());
  EXPECT_EQ(Cut(assembler, span.subspan(65534)), std::vector<Bytes>{big});
  EXPECT_FALSE(assembler.InsideFrame());
}

// A reader that is done with the stream stops it: the rest of the piece is not handed out.
TEST(FrameAssembler, AStopDropsTheRestOfThePiece) {
  Bytes stream = Frame(1, 5);
  Append(stream, Frame(2, 5));
  Append(stream, Frame(3, 5));
  FrameAssembler assembler;
  int calls = 0;
  assembler.Cut(stream, [&](FrameAssembler::Frame) { return ++calls < 2; });
  EXPECT_EQ(calls, 2);
  EXPECT_FALSE(assembler.InsideFrame());
}

}  // namespace
}  // namespace quorvane::protocol
