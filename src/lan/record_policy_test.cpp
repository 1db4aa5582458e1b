// Which records the LAN screen is told of and with which join flags: the policy alone, no
// socket and no advertiser.
#include "lan/record_policy.h"

#include <gtest/gtest.h>

#include "simnet/records.h"

namespace quorvane::lan {
namespace {

using simnet::BuildRecord;
using simnet::RecordSpec;

const Ipv4 kBot{{203, 0, 113, 10}};      // in the bot list
const Ipv4 kServer{{198, 51, 100, 40}};  // one of the network's own servers
const Ipv4 kStranger{{192, 0, 2, 77}};   // neither

// `textList` becomes the record's `isTolvaLink`, the flag that AdmitRecord branches on.
RawGame Raw(Ipv4 host, bool textList, std::string name = "game") {
  RecordSpec spec;
  spec.address = host;
  spec.name = std::move(name);
  return RawGame{BuildRecord(spec), textList};
}

TEST(RecordPolicy, EachRecordIsAdmittedHeldOrLeftOutWithItsJoinFlags) {
  tables::AddressTable servers{{kServer.ToString(), "Europe"}};
  struct Case {
    const char* what;
    Ipv4 host;
    bool textList;
    bool botListLoaded;
    bool held;
    bool useSessionKey, keepHostCounter;
  };
  // Columns after the host: text list, bot list loaded, held, session key, host counter kept. In a
  // held row the last two are not checked, as no game comes back to carry them.
  const Case cases[] = {
      {"a stranger before the bot list", kStranger, true, false, true, false, false},
      {"a network server before the bot list", kServer, true, false, false, true, false},
      {"a stranger once the list is known", kStranger, true, true, false, true, false},
      {"a bot once the list is known", kBot, true, true, false, false, false},
      {"the JSON list's game, list unknown", kStranger, false, false, false, false, true},
      {"the JSON list's bot game", kBot, false, true, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The table given here does not yet count as loaded, which is what the first row relies on to
    // be held. Store makes it count, and the fourth row expects kBot still to be found afterwards.
    tables::ThirdPartyBots bots{tables::AddressTable{{kBot.ToString(), "MMH-USA"}}};
    if (c.botListLoaded) bots.Store("");
    RecordFacts facts{.joinPort = 7112,
                      .war3Version = 30,
                      .thirdPartyBots = &bots,
                      .networkServers = &servers,
                      .now = Clock::SteadyTime(std::chrono::hours(5))};
    RecordVerdict verdict = AdmitRecord(Raw(c.host, c.textList), 42, facts);
    if (c.held) {
      EXPECT_TRUE(std::holds_alternative<HeldForBots>(verdict));
      continue;
    }
    auto* game = std::get_if<GameInfo>(&verdict);
    ASSERT_NE(game, nullptr);
    EXPECT_EQ(game->uid, 42u);
    EXPECT_EQ(game->remoteAddr, c.host);
    EXPECT_EQ(game->useSessionKey, c.useSessionKey);
    EXPECT_EQ(game->keepHostCounter, c.keepHostCounter);
    EXPECT_EQ(game->time, facts.now);
  }
}

// With `thirdPartyBots` null, MayBeUnknownBot answers false at its first test, so the stranger's
// text-list game is admitted at once although no server table vouches for it.
TEST(RecordPolicy, WithoutABotListOrServersNoHostIsHeldAndBrokenRecordsAreLeftOut) {
  RecordFacts facts{.joinPort = 7112, .war3Version = 30};
  EXPECT_TRUE(std::holds_alternative<GameInfo>(AdmitRecord(Raw(kStranger, true), 1, facts)));
  RawGame cut = Raw(kStranger, true);
  cut.packet.resize(cut.packet.size() / 2);
  // Half a packet may end as Rejected or as DecodeFault; the test asks only that no game comes of
  // it. The empty packet below must be Rejected exactly.
  EXPECT_FALSE(std::holds_alternative<GameInfo>(AdmitRecord(cut, 2, facts)));
  EXPECT_TRUE(std::holds_alternative<Rejected>(AdmitRecord(RawGame{{}, true}, 3, facts)));
}

// Six games with four names: the second "a" and the second "b" drop out, which leaves a, b, c, d
// in the order in which each name first came.
TEST(RecordPolicy, OneGameANameInOrderWithinTheCap) {
  std::vector<std::shared_ptr<const GameInfo>> admitted;
  for (const char* name : {"a", "b", "a", "c", "d", "b"}) {
    admitted.push_back(std::make_shared<const GameInfo>(GameInfo{.gamename = name}));
  }
  const GameInfo* firstA = admitted[0].get();
  // Starts at a value that neither call should give, so the zero expected below must have been
  // written by Advertised.
  size_t beyond = 99;
  // `admitted` is passed by value, so Advertised moves pointers out of its own copy and the second
  // call still sees all six games.
  auto all = Advertised(admitted, 10, beyond);
  ASSERT_EQ(all.size(), 4u);
  EXPECT_EQ(all[0].get(), firstA);  // the first of a name stands for it
  EXPECT_EQ(all[3]->gamename, "d");
  EXPECT_EQ(beyond, 0u);
  // The cap applies after the names are thinned: four kept less a cap of 3 leaves "d" as the one
  // beyond. The two repeated names are not counted.
  auto capped = Advertised(admitted, 3, beyond);
  ASSERT_EQ(capped.size(), 3u);
  EXPECT_EQ(capped[2]->gamename, "c");
  EXPECT_EQ(beyond, 1u);
}

}  // namespace
}  // namespace quorvane::lan
