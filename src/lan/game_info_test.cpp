/*
 * Checks decoding end to end: simnet helpers turn a RecordSpec into raw bytes, DecodeRecord reads
 * them, and the tests compare the decoded fields or the rewritten frame. Tests that expect success
 * go through DecodeOk; those that expect a rejection or a fault call DecodeRecord directly,
 * because DecodeOk counts either as a failure. The last tests cover the stat string decoder, the
 * address rewrite and the filter match.
 */
#include "lan/game_info.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <random>

#include "protocol/stat_string.h"
#include "simnet/records.h"
#include "tables/server_tables.h"

namespace quorvane::lan {
namespace {

using protocol::Append;
using simnet::BuildRecord;
using simnet::EncodeStatString;
using simnet::RecordSpec;
using simnet::StatStringFor;

// Port 7112 and version 30 are fixed here, so expected frames carry both. ADD_FAILURE is used
// because gtest's ASSERT macros cannot return from a function with a value; the test then goes on
// with an empty GameInfo.
GameInfo DecodeOk(const RecordSpec& spec, std::uint32_t uid = 7) {
  auto result = DecodeRecord(RawGame{BuildRecord(spec), true}, uid, 7112, 30);
  auto* game = std::get_if<GameInfo>(&result);
  if (game == nullptr) ADD_FAILURE() << "record rejected";
  return game != nullptr ? *game : GameInfo{};
}

TEST(DecodeRecord, RewritesTheAdvertisementByteForByte) {
  RecordSpec spec;
  spec.name = "x";
  // 17 decoded bytes (13 header bytes, "abc", its zero) encode to 20 bytes.
  Bytes decoded = StatStringFor("abc", "");
  decoded.resize(decoded.size() - 2);  // without the host's name and the empty text
  spec.encodedStat = EncodeStatString(decoded);
  ASSERT_EQ(spec.encodedStat.size(), 20u);
  spec.product = 0x44434241;  // another product is kept as it is
  spec.extra = "hello";
  GameInfo game = DecodeOk(spec, 0x01020304);

  // The length field 0x42 0x00 is 66, the whole frame with its header. Integers are little-endian,
  // so product 0x44434241 reads A B C D and the UID reads 4 3 2 1. The UID stands where the raw
  // record has its host counter.
  Bytes want{0xF7, 0x30, 0x42, 0x00, 'A', 'B', 'C', 'D', 30, 0, 0, 0, 4, 3, 2, 1};
  Append(want, protocol::LittleEndianUint32(spec.entryKey));
  Append(want, Bytes{'x', 0, 0});
  Append(want, spec.encodedStat);
  want.push_back(0);
  // Slots total is 12, the 9 and 1 are the eight bytes copied through, slots open is 10 and the
  // time since creation is 30. Slots taken is therefore 12 - 10 = 2.
  for (std::uint32_t v : {12u, 9u, 1u, 10u, 30u}) Append(want, protocol::LittleEndianUint32(v));
  // The join port replaces the record's own port 6113, which survives only in remotePort. The
  // frame ends here: the extra text is decoded but not sent.
  Append(want, Bytes{0xC8, 0x1B});  // 7112
  EXPECT_EQ(game.bytes, want);
  EXPECT_EQ(game.bytes.size(), 66u);
  EXPECT_EQ(game.gamename, "x");
  EXPECT_EQ(game.map, "abc");
  EXPECT_EQ(game.remoteAddr, (Ipv4{{198, 51, 100, 7}}));
  EXPECT_EQ(game.remotePort, 6113);
  EXPECT_EQ(game.hostCounter, 0x01000002u);
  EXPECT_EQ(game.slotsTotal, 12);
  EXPECT_EQ(game.slotsTaken, 2);
  EXPECT_EQ(game.extra, "hello");
}

TEST(DecodeRecord, MapNames) {
  struct Case {
    std::string path, map;
  };
  // The ending is compared case-sensitively and only one is removed, so "Caps.W3X" stays whole and
  // "a.w3x.w3m" keeps its ".w3x". A path ending in a backslash leaves an empty name.
  for (const Case& c :
       {Case{"Maps\\Download\\DotA v6.83.w3x", "DotA v6.83"}, Case{"Plain.w3m", "Plain"},
        Case{"Caps.W3X", "Caps.W3X"}, Case{"Maps\\a.w3x.w3m", "a.w3x"}, Case{"Maps\\", ""}}) {
    RecordSpec spec;
    spec.encodedStat = EncodeStatString(StatStringFor(c.path));
    EXPECT_EQ(DecodeOk(spec).map, c.map) << c.path;
  }
}

TEST(DecodeRecord, SlotsAndFreeText) {
  RecordSpec spec;
  spec.slotsTotal = 12;
  spec.slotsOpen = 14;
  // More open slots than total gives 12 - 14 = -2; the subtraction is done in signed 64 bits, so
  // it does not wrap.
  EXPECT_EQ(DecodeOk(spec).slotsTaken, -2);
  spec.extra = "";
  EXPECT_EQ(DecodeOk(spec).extra, "");
  spec.extra = "note";
  EXPECT_EQ(DecodeOk(spec).extra, "note");
  spec.extraEnded = false;  // the last byte read stands for the missing terminator
  EXPECT_EQ(DecodeOk(spec).extra, "not");
}

TEST(DecodeRecord, ShortRecordsAreRejectedOrFaultAtTheRightStep) {
  Bytes full = BuildRecord(RecordSpec{});
  // Offset just past the stat string's zero: 24 bytes of fixed fields, 5 for the name with its
  // zero, one byte after it, then the stat string and its zero.
  const size_t statEnd = 24 + 5 + 1 + RecordSpec{}.encodedStat.size() + 1;
  for (size_t len = 0; len < full.size(); ++len) {
    RawGame raw{Bytes(full.begin(), full.begin() + static_cast<long>(len)), true};
    auto result = DecodeRecord(raw, 1, 7112, 30);
    // Slots total read; the record ends before the slots-open field is complete.
    bool faults = len >= statEnd + 4 && len < statEnd + 16;
    // Slots total ends at statEnd + 4, eight copied bytes follow, and slots open ends at statEnd +
    // 16. A cut before this range or after it is a plain rejection.
    if (faults) {
      EXPECT_TRUE(std::holds_alternative<DecodeFault>(result)) << len;
    } else {
      EXPECT_TRUE(std::holds_alternative<Rejected>(result)) << len;
    }
  }
  RecordSpec shortStat;
  // With its zero byte, this stat string decodes to 12 bytes.
  shortStat.encodedStat = EncodeStatString(Bytes(11, 3));
  auto rejected = DecodeRecord(RawGame{BuildRecord(shortStat), true}, 1, 7112, 30);
  EXPECT_TRUE(std::holds_alternative<Rejected>(rejected));
}

// The fixed seed repeats the same inputs on each run. Lengths run from 0 to 199, about a quarter
// of the bytes are redrawn, and the results are ignored: only a crash or a sanitizer report can
// fail the loop.
TEST(DecodeRecord, RandomAndHugeInputNeverBreaksIt) {
  std::mt19937 rng(42);
  Bytes valid = BuildRecord(RecordSpec{});
  for (int i = 0; i < 20000; ++i) {
    Bytes junk = valid;
    junk.resize(rng() % 200);
    for (auto& b : junk) {
      if (rng() % 4 == 0) b = static_cast<std::uint8_t>(rng());
    }
    (void)DecodeRecord(RawGame{junk, i % 2 == 0}, static_cast<std::uint32_t>(i), 7112, 30);
  }
  RecordSpec huge;
  huge.name = std::string(size_t{65} * 1024, 'n');  // cannot be framed in 16 bits
  auto result = DecodeRecord(RawGame{BuildRecord(huge), true}, 1, 7112, 30);
  EXPECT_TRUE(std::holds_alternative<Rejected>(result));
  RecordSpec noZero;  // a stat string without its zero byte swallows the rest
  Bytes r = BuildRecord(noZero);
  r.resize(24 + 5 + 1 + noZero.encodedStat.size());
  EXPECT_TRUE(std::holds_alternative<Rejected>(DecodeRecord(RawGame{r, true}, 1, 7112, 30)));
}

TEST(StatString, Decodes) {
  // Mask 0x03 has bit 1 set, so 0x02 is kept; bit 2 is clear, so 0x05 becomes 0x04. A mask byte
  // with nothing after it decodes to nothing.
  EXPECT_EQ(protocol::DecodeStatString(Bytes{0x03, 0x02, 0x05}), (Bytes{0x02, 0x04}));
  Bytes plain = StatStringFor("Maps\\x.w3x");
  EXPECT_EQ(protocol::DecodeStatString(EncodeStatString(plain)), plain);
  EXPECT_TRUE(protocol::DecodeStatString(Bytes{0x01}).empty());
}

TEST(Remote, FollowsTheRewriteTable) {
  // Guards the dereference of begin() below.
  ASSERT_FALSE(tables::BuiltInTables().ipRewrite.empty());
  const auto& [key, value] = *tables::BuiltInTables().ipRewrite.begin();
  GameInfo game;
  size_t colon = key.find(':');
  game.remoteAddr = *Ipv4::Parse(key.substr(0, colon));
  game.remotePort = std::stoi(key.substr(colon + 1));
  Endpoint e = Remote(game, tables::BuiltInTables().ipRewrite);
  EXPECT_EQ(fmt::format("{}:{}", e.address.ToString(), e.port), value);

  game.remotePort = 1;  // not in the table
  e = Remote(game, tables::BuiltInTables().ipRewrite);
  EXPECT_EQ(e.address, game.remoteAddr);
  EXPECT_EQ(e.port, 1);
}

// The name comparison is case-sensitive, and the port plays no part.
TEST(Match, NeedsNameAndAddress) {
  GameInfo game;
  game.gamename = "dota";
  game.remoteAddr = Ipv4{{1, 2, 3, 4}};
  EXPECT_TRUE(Match(Filter{"dota", Ipv4{{1, 2, 3, 4}}}, game));
  EXPECT_FALSE(Match(Filter{"dota", Ipv4{{1, 2, 3, 5}}}, game));
  EXPECT_FALSE(Match(Filter{"Dota", Ipv4{{1, 2, 3, 4}}}, game));
}

}  // namespace
}  // namespace quorvane::lan
