#include "protocol/w3gs_messages.h"

#include <gtest/gtest.h>

#include <string_view>

#include "protocol/crc32.h"

namespace quorvane::protocol::w3gs {
namespace {

TEST(Crc32, MatchesTheKnownCheckValue) {
  std::string_view check = "123456789";
  EXPECT_EQ(Crc32({reinterpret_cast<const std::uint8_t*>(check.data()), check.size()}),
            0xCBF43926u);
}

// A turn carries the low 16 bits of its actions' CRC-32; one changed byte of the actions, or of
// the checksum, is caught.
TEST(IncomingAction, ChecksumCoversTheActionData) {
  const Bytes actions{1, 5, 0, 0x60, 1, 0, 0, 0};
  Bytes turn = IncomingActionPacket(100, actions);
  ASSERT_EQ(turn.size(), 8 + actions.size());
  EXPECT_EQ(ReadUint16At(turn, 6), static_cast<std::uint16_t>(Crc32(actions)));
  EXPECT_TRUE(ActionChecksumValid(turn));
  for (size_t at : {size_t{6}, size_t{7}, turn.size() - 1}) {
    Bytes broken = turn;
    broken[at] ^= 0x01;
    EXPECT_FALSE(ActionChecksumValid(broken)) << "byte " << at;
  }
  EXPECT_TRUE(ActionChecksumValid(IncomingActionPacket(100, {})));  // no actions, no checksum
  EXPECT_EQ(IncomingActionPacket(0, {}).size(), 6u);
}

}  // namespace
}  // namespace quorvane::protocol::w3gs
