/*
 * Checks that ReadPacket rebuilds whole frames from a byte source however the bytes are split, and
 * checks the little-endian helpers. The packet tests build frames in memory, feed them through a
 * source that limits how much each read returns, and compare the results byte for byte. The source
 * keeps its read position, so successive ReadPacket calls on it continue along one stream.
 */
#include "protocol/frame.h"

#include <gtest/gtest.h>

#include <deque>

namespace quorvane::protocol {
namespace {

// Hands out a byte stream in chunks of the given sizes (the last size repeats), then ends.
class ChunkedSource : public ByteSource {
 public:
  ChunkedSource(Bytes data, std::vector<size_t> chunks)
      : data_(std::move(data)), chunks_(std::move(chunks)) {}

  Result<size_t> ReadSome(std::span<std::uint8_t> buffer) override {
    size_t want = chunks_.size() > 1 ? chunks_[next_++] : chunks_.front();
    // Stays on the last size: with {1, 5, 2, 9000}, the fourth read and all later ones ask for
    // 9000.
    if (next_ >= chunks_.size()) next_ = chunks_.size() - 1;
    // Once the data is used up this is 0, which is how the source reports its end. A chunk larger
    // than the buffer is cut to it, and the excess is not carried over to the next read.
    size_t n = std::min({want, buffer.size(), data_.size() - pos_});
    std::copy_n(data_.begin() + static_cast<long>(pos_), n, buffer.begin());
    pos_ += n;
    return n;
  }

 private:
  Bytes data_;
  std::vector<size_t> chunks_;
  size_t next_ = 0;
  size_t pos_ = 0;
};

Bytes Frame(std::uint8_t family, std::uint8_t id, size_t length) {
  Bytes f(length);
  // Position-dependent filler, so shifted or misplaced bytes show up in a comparison. The header
  // then overwrites the first four, so `length` must be at least 4.
  for (size_t i = 0; i < length; ++i) f[i] = static_cast<std::uint8_t>(i * 7);
  f[0] = family;
  f[1] = id;
  f[2] = static_cast<std::uint8_t>(length);
  f[3] = static_cast<std::uint8_t>(length >> 8);
  return f;
}

Bytes Concat(const Bytes& a, const Bytes& b) {
  Bytes out = a;
  Append(out, b);
  return out;
}

TEST(ReadPacket, ReturnsWholeFramesWhateverTheSplit) {
  const Bytes small = Frame(0xF7, 0x01, 4);
  const Bytes big = Frame(0xF8, 0x02, 65535);
  const Bytes odd = Frame(0x42, 0x99, 20);  // unknown family: returned like any other
  const Bytes stream = Concat(Concat(small, big), odd);
  for (const std::vector<size_t>& chunks :
       {std::vector<size_t>{1}, {3}, {1, 5, 2, 9000}, {100000}}) {
    ChunkedSource source(stream, chunks);
    for (const Bytes* want : {&small, &big, &odd}) {
      auto got = ReadPacket(source);
      ASSERT_TRUE(got.has_value()) << got.error().message;
      EXPECT_EQ(*got, *want);
    }
    // The stream ends exactly between frames here, which must give kEndOfStream.
    auto end = ReadPacket(source);
    ASSERT_FALSE(end.has_value());
    EXPECT_EQ(end.error().code, ErrorCode::kEndOfStream);
  }
}

TEST(ReadPacket, TruncatedStreamsAndShortLengthsYieldNoFrame) {
  Bytes twenty = Frame(0xF7, 0x1E, 20);
  struct Case {
    const char* name;
    Bytes stream;
  };
  // The stream ends inside the header, inside the body or before any byte, or the length is below
  // the 4 header bytes.
  for (const Case& c : {Case{"two header bytes", Bytes{0xF7, 0x1E}},
                        Case{"ten of twenty bytes", Bytes(twenty.begin(), twenty.begin() + 10)},
                        Case{"length 3", Bytes{0xF7, 0x01, 0x03, 0x00, 0xAA}},
                        Case{"length 0", Bytes{0xF7, 0x01, 0x00, 0x00}}, Case{"empty", Bytes{}}}) {
    ChunkedSource source(c.stream, {1});
    EXPECT_FALSE(ReadPacket(source).has_value()) << c.name;
  }
}

TEST(ReadPacket, FramesDoNotShareStorage) {
  Bytes one = Frame(0xF7, 0x0C, 6);
  // One chunk could cover both 6-byte frames.
  ChunkedSource source(Concat(one, one), {64});
  auto a = ReadPacket(source);
  auto b = ReadPacket(source);
  ASSERT_TRUE(a && b);
  (*a)[5] = 0xEE;
  EXPECT_EQ(*b, one);
}

TEST(ByteHelpers, LittleEndian) {
  EXPECT_EQ(LittleEndianUint32(0xF0000000), (std::array<std::uint8_t, 4>{0, 0, 0, 0xF0}));
  EXPECT_EQ(LittleEndianUint16(0x0102), (std::array<std::uint8_t, 2>{0x02, 0x01}));
  Bytes data{0x05, 0x00, 0x00, 0x00, 0x34, 0x12};
  EXPECT_EQ(ReadUint32At(data, 0), 5u);
  EXPECT_EQ(ReadUint16At(data, 4), 0x1234);
  EXPECT_FALSE(ReadUint16At(data, 5).has_value());
  // The offset lies past the end, where an unsigned size minus offset would wrap around.
  EXPECT_FALSE(ReadUint32At(data, 7).has_value());
  EXPECT_EQ(Bytes(kEmptyAction.begin(), kEmptyAction.end()), (Bytes{0xF7, 0x0C, 6, 0, 0, 0}));
}

}  // namespace
}  // namespace quorvane::protocol
