/*
 * Feeds joins made by ReqJoin to RewriteJoin and compares the result field by field at fixed
 * offsets: length at 2, host counter at 4, entry key at 8, name at 19. Game sets just the fields
 * of the record that steer the rewrite, so a test varies the two flags, the entry key, the account
 * name and the session key. What the rewrite has no reason to change must come out as it went in,
 * and malformed joins must come out as BadJoin.
 */
#include "session/join.h"

#include <gtest/gtest.h>

#include "session/join_fixture.h"

namespace quorvane::session {
namespace {

lan::GameInfo Game(bool keep, bool useKey) {
  lan::GameInfo g;
  g.hostCounter = 0x01020304;
  g.keepHostCounter = keep;
  g.useSessionKey = useKey;
  return g;
}

TEST(RewriteJoin, HostCounterAndFlags) {
  struct Case {
    std::uint32_t entryKey;
    bool keep;
    std::uint32_t counter;
    bool spoof, noGproxy;
  };
  // The 5 in the join never survives. Entry key 0 keeps the game's counter whatever the flag says;
  // with key 77 the flag decides, and without it the default 0xF0000000 is sent. Only a nonzero
  // key together with the flag turns GProxy off.
  for (const Case& c :
       {Case{0, false, 0x01020304, true, false}, Case{0, true, 0x01020304, true, false},
        Case{77, true, 0x01020304, true, true}, Case{77, false, 0xF0000000, false, false}}) {
    auto r = std::get<RewrittenJoin>(
        RewriteJoin(ReqJoin(5, c.entryKey, "me"), Game(c.keep, false), "me", 1));
    EXPECT_EQ(protocol::ReadUint32At(r.frame, 4), c.counter) << c.entryKey << c.keep;
    EXPECT_EQ(protocol::ReadUint32At(r.frame, 8), c.entryKey);
    EXPECT_EQ(r.shouldSpoofcheck, c.spoof);
    EXPECT_EQ(r.disableGproxy, c.noGproxy);
  }
}

TEST(RewriteJoin, SessionKeyLow32BitsAndTheRest) {
  Bytes in = ReqJoin(5, 77, "me");
  auto r = std::get<RewrittenJoin>(
      RewriteJoin(in, Game(false, true), "me", std::int64_t{0x7AAAAAAA11223344}));
  // Typed and account name are the same here, so the length stays and the two patched fields are
  // the whole difference.
  Bytes want = in;
  protocol::WriteUint32At(want, 4, 0xF0000000);
  protocol::WriteUint32At(want, 8, 0x11223344);
  EXPECT_EQ(r.frame, want);
  // The cast to 32 bits wraps: -2 becomes 0xFFFFFFFE.
  auto negative = std::get<RewrittenJoin>(RewriteJoin(in, Game(false, true), "me", -2));
  EXPECT_EQ(protocol::ReadUint32At(negative.frame, 8), 0xFFFFFFFEu);
}

TEST(RewriteJoin, NameRule) {
  struct Case {
    std::string typed, account, sent;
  };
  // Names equal but for case keep the typed spelling; otherwise the account's name is sent, and
  // "Somebody" to "playerone" makes the frame one byte longer.
  for (const Case& c : {Case{"PlayerOne", "playerone", "PlayerOne"},
                        Case{"ÄRGER", "ärger", "ÄRGER"}, Case{"Somebody", "playerone", "playerone"},
                        Case{"x", "a-much-longer-name", "a-much-longer-name"}}) {
    Bytes in = ReqJoin(5, 0, c.typed);
    auto r = std::get<RewrittenJoin>(RewriteJoin(in, Game(false, false), c.account, 1));
    EXPECT_EQ(r.sentName, c.sent);
    EXPECT_EQ(r.localName, c.typed);
    EXPECT_EQ(r.frame.size(), in.size() - c.typed.size() + c.sent.size());
    EXPECT_EQ(protocol::ReadUint16At(r.frame, 2), r.frame.size());
    EXPECT_EQ(std::string(r.frame.begin() + 19, r.frame.begin() + 19 + long(c.sent.size())),
              c.sent);
    // The fixture puts 12 bytes after the name's zero; they must follow the new name unchanged.
    EXPECT_EQ(Bytes(r.frame.end() - 12, r.frame.end()), Bytes(in.end() - 12, in.end()));
  }
}

// A name that is not valid UTF-8 could pass for the account's own name ("\xC1\xA1" lowers to
// "a" by a lenient decoder) and then be sent as it came: such a join is bad.
TEST(RewriteJoin, NamesThatAreNotUtf8AreBadJoins) {
  // In turn: "a" overlong in two and in three bytes, a surrogate, a sequence cut off at the end, a
  // lone continuation byte, a code point above U+10FFFF, and a byte UTF-8 never uses.
  for (const char* name : {"\xC1\xA1lice", "\xE0\x81\xA1lice", "\xED\xA0\x80lice", "alice\xC3",
                           "\x80lice", "\xF4\x90\x80\x80lice", "al\xFFice"}) {
    auto r = RewriteJoin(ReqJoin(5, 0, name), Game(false, false), "alice", 1);
    ASSERT_TRUE(std::holds_alternative<BadJoin>(r)) << name;
    EXPECT_EQ(std::get<BadJoin>(r).reason,
              "[conn] error: bad REQJOIN packet: the name is not valid UTF-8");
  }
  for (const char* name : {"alice", "Ålice", "\xF0\x9F\x98\x80"}) {
    EXPECT_TRUE(std::holds_alternative<RewrittenJoin>(
        RewriteJoin(ReqJoin(5, 0, name), Game(false, false), "alice", 1)))
        << name;
  }
}

TEST(RewriteJoin, UnendedNameAndShortFrames) {
  auto r = std::get<RewrittenJoin>(
      RewriteJoin(ReqJoin(5, 0, "abc", false), Game(false, false), "zzz", 1));
  EXPECT_EQ(r.localName, "ab");  // the last byte stands for the missing zero
  // 19 bytes before the name, then "zzz" and the zero that is now written.
  EXPECT_EQ(r.frame.size(), 19u + 4u);
  EXPECT_EQ(r.frame.back(), 0);
  Bytes shortJoin = ReqJoin(5, 0, "abc");
  // One byte less than the 20 RewriteJoin asks for: the name's offset and at least one byte of it.
  shortJoin.resize(19);
  EXPECT_TRUE(std::holds_alternative<BadJoin>(RewriteJoin(shortJoin, Game(false, false), "a", 1)));
  // The counter itself ends at byte 8, but 12 bytes are required, so 11 give none.
  EXPECT_FALSE(RequestedGame(Bytes(11, 0xF7)).has_value());
  EXPECT_EQ(RequestedGame(ReqJoin(0xFFFFFFFE, 0, "a")), 0xFFFFFFFEu);
}

}  // namespace
}  // namespace quorvane::session
