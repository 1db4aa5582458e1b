// What becomes of the local game's first frame, case by case, without a socket.
#include "session/join_plan.h"

#include <gtest/gtest.h>

#include "protocol/w3gs_messages.h"
#include "session/join_fixture.h"

namespace quorvane::session {
namespace {

// The uid is what a join must ask for, and it differs from hostCounter, which is what the
// rewritten join carries. With useSessionKey set, the entry key gives way to the session key.
std::shared_ptr<const lan::GameInfo> Listed() {
  lan::GameInfo g;
  g.uid = 7;
  g.gamename = "dota";
  g.remoteAddr = Ipv4{{198, 51, 100, 7}};
  g.remotePort = 6113;
  g.hostCounter = 0x01020304;
  g.useSessionKey = true;
  return std::make_shared<const lan::GameInfo>(g);
}

TEST(PlanJoin, EachFirstFrameIsRefusedInThePlayersWordsOrPlanned) {
  struct Case {
    const char* what;
    Bytes frame;
    bool seatFree;
    std::string reason;  // empty: planned
    bool tellGame;
  };
  // A whole frame of four bytes with the right first byte, so only its second byte gives it away.
  Bytes chat{0xF7, 0x28, 4, 0};
  Bytes cut = ReqJoin(7, 0, "me");
  // Six bytes end in the middle of the host counter, which starts at byte 4. The length field is
  // set to match, so the frame is short but agrees with itself.
  cut.resize(6);
  protocol::WriteUint16At(cut, 2, 6);
  const Case cases[] = {
      {"another frame first", chat, true, "Warcraft III sent no join.", false},
      {"a join too short for its game", cut, true,
       "Warcraft III sent a join Quorvane could not read.", false},
      {"a game no longer listed", ReqJoin(8, 0, "me"), true, "The game is no longer listed.", true},
      {"every seat taken", ReqJoin(7, 0, "me"), false, "Quorvane relays at most 4 games at once.",
       false},
      {"a name that is not UTF-8", ReqJoin(7, 0, "m\xff"), true,
       "Warcraft III sent a join Quorvane could not read.", false},
      {"a good join", ReqJoin(7, 0, "me"), true, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Counts the times a seat is asked for, granted or not: the callback adds one before it
    // answers.
    int seatsTaken = 0;
    // Only uid 7 is known, so the case that asks for 8 gets a null record. No ipRewrite is given:
    // the host is reached as listed.
    JoinFacts facts{.game = [](std::uint32_t uid) { return uid == 7 ? Listed() : nullptr; },
                    .takeSeat =
                        [&] {
                          ++seatsTaken;
                          return c.seatFree;
                        },
                    .username = "me",
                    .sessionKey = 0x11223344};
    auto planned = PlanJoin(c.frame, facts, 4);
    if (!c.reason.empty()) {
      auto* refused = std::get_if<JoinRefused>(&planned);
      ASSERT_NE(refused, nullptr);
      EXPECT_EQ(refused->reason, c.reason);
      EXPECT_EQ(refused->tellGame, c.tellGame);
      // A seat is asked for only once the game is known to be listed.
      EXPECT_LE(seatsTaken, c.reason == "The game is no longer listed." ? 0 : 1);
      continue;
    }
    auto* plan = std::get_if<JoinPlan>(&planned);
    ASSERT_NE(plan, nullptr);
    EXPECT_EQ(seatsTaken, 1);
    EXPECT_EQ(plan->game->gamename, "dota");
    // Byte 8 follows the 4 bytes of header and the 4 of host counter. The join came with entry key
    // 0 there.
    EXPECT_EQ(protocol::ReadUint32At(plan->join.frame, 8), 0x11223344u);  // the session key
    EXPECT_EQ(plan->remote.address, (Ipv4{{198, 51, 100, 7}}));
    // The line with the address must stay the last one of the plan's log.
    EXPECT_EQ(plan->log.back(),
              "[conn] user requesting 7, local username=me, connecting to 198.51.100.7:6113");
  }
}

TEST(PlanJoin, TheHostIsReachedWhereTheNetworkRewritesIt) {
  // The key is the listed address and port as one text, and the value replaces both: port 6113
  // becomes 6200 along with the address.
  tables::AddressTable rewrites{{"198.51.100.7:6113", "203.0.113.9:6200"}};
  JoinFacts facts{.game = [](std::uint32_t) { return Listed(); },
                  .takeSeat = [] { return true; },
                  .username = "me",
                  .ipRewrite = &rewrites};
  // Were the join refused, std::get would throw and the test would fail here.
  auto plan = std::get<JoinPlan>(PlanJoin(ReqJoin(7, 0, "me"), facts, 4));
  EXPECT_EQ(plan.remote.address, (Ipv4{{203, 0, 113, 9}}));
  EXPECT_EQ(plan.remote.port, 6200);
}

}  // namespace
}  // namespace quorvane::session
