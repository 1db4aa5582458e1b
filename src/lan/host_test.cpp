// The advertiser's datagrams, checked byte for byte with a recording sender: no packet leaves.
#include "lan/host.h"

#include <gtest/gtest.h>

#include <set>

#include "base/log.h"
#include "lan/packets.h"
#include "simnet/records.h"
#include "testkit/datagrams.h"
#include "testkit/fake_clock.h"
#include "testkit/log_capture.h"

namespace quorvane::lan {
namespace {

using simnet::BuildRecord;
using simnet::RecordSpec;
using testkit::SentDatagram;

const Ipv4 kLan{{192, 168, 1, 5}};
const Ipv4 kBroadcast = Ipv4::Broadcast();

class HostTest : public ::testing::Test {
 protected:
  std::unique_ptr<Host> make(const std::vector<Ipv4>& local = {kLan, Ipv4::Loopback()}) {
    HostOptions options;
    options.sender = &sender_;
    options.localAddresses = [local] { return local; };
    options.clock = &clock_;
    options.thirdPartyBots = &bots_;
    options.networkServers = &servers_;
    options.timings.readvertiseInterval = std::chrono::hours(1);  // Readvertise is called here
    if (botListLoaded_) bots_.Store("");
    auto host = Host::NewHost(0, 30, std::move(options));
    EXPECT_TRUE(host.has_value());
    return std::move(*host);
  }

  static RawGame raw(const std::string& name, bool tolva = true,
                     Ipv4 address = Ipv4{{198, 51, 100, 7}}) {
    RecordSpec spec;
    spec.name = name;
    spec.address = address;
    return RawGame{BuildRecord(spec), tolva};
  }

  std::vector<SentDatagram> to(const Bytes& data, const std::vector<Ipv4>& targets) {
    std::vector<SentDatagram> out;
    for (Ipv4 t : targets) out.push_back(SentDatagram{t, 6112, data});
    return out;
  }

  testkit::RecordingSender sender_;
  testkit::FakeClock clock_;
  bool botListLoaded_ = true;
  tables::ThirdPartyBots bots_{tables::AddressTable{{"203.0.113.10", "MMH-USA"}}};
  tables::AddressTable servers_{{"198.51.100.40", "Europe"}};  // the network's own
};

TEST_F(HostTest, PacketLayouts) {
  EXPECT_EQ(protocol::ToBytes(DecreateGamePacket(5)),
            (Bytes{0xF7, 0x33, 0x08, 0x00, 0x05, 0x00, 0x00, 0x00}));
  EXPECT_EQ(protocol::ToBytes(SearchGamePacket(30)),
            (Bytes{0xF7, 0x2F, 0x10, 0x00, 0x50, 0x58, 0x33, 0x57, 0x1E, 0x00, 0x00, 0x00, 0x00,
                   0x00, 0x00, 0x00}));
}

TEST_F(HostTest, AdvertisementOrderWithAndWithoutBroadcast) {
  auto host = make();
  const std::vector<Ipv4> all{kLan, Ipv4::Loopback(), kBroadcast};
  host->SetGames({raw("a"), raw("b"), raw("c")});
  auto first = sender_.Take();
  auto games = host->ListGames();
  ASSERT_EQ(games.size(), 3u);
  std::vector<SentDatagram> want;
  for (Ipv4 target : all) {
    for (auto& g : games) want.push_back(SentDatagram{target, 6112, g.bytes});
  }
  for (auto& d : to(protocol::ToBytes(SearchGamePacket(30)), all)) want.push_back(d);
  EXPECT_EQ(first, want);

  host->SetNoBroadcast(true);
  host->SetGames({raw("d")});
  auto second = sender_.Take();
  want.clear();
  for (auto& g : games) {
    for (auto& d : to(protocol::ToBytes(DecreateGamePacket(g.uid)), {kLan, Ipv4::Loopback()}))
      want.push_back(d);
  }
  auto d = host->ListGames().at(0);
  for (auto& x : to(d.bytes, {kLan, Ipv4::Loopback()})) want.push_back(x);
  for (auto& x : to(protocol::ToBytes(SearchGamePacket(30)), {kLan, Ipv4::Loopback()}))
    want.push_back(x);
  EXPECT_EQ(second, want);
}

// A hostile list of thousands of distinct games: at most 1,000 records are taken in a cycle and
// 500 games advertised, so that one cycle's broadcasts stay bounded.
TEST_F(HostTest, ACycleTakesAndAdvertisesBoundedNumbersOfGames) {
  auto host = make({Ipv4::Loopback()});
  host->SetNoBroadcast(true);
  std::vector<RawGame> flood;
  for (int i = 0; i < 40000; ++i) flood.push_back(raw("g" + std::to_string(i)));
  LogCapture log;
  host->SetGames(std::move(flood));
  EXPECT_EQ(host->ListGames().size(), 500u);
  EXPECT_EQ(sender_.Take().size(), 501u);  // 500 games and a search
  EXPECT_TRUE(log.Contains("[host] 40000 records in one cycle; only the first 1000 are kept"));
  EXPECT_TRUE(log.Contains("[host] only the first 500 of 1000 games are advertised"));
  EXPECT_EQ(host->GetGame(1001), nullptr);  // records past the first 1,000 were never taken
}

// Until the third-party bot list has loaded, any host of the text list may be a bot that would
// receive the account's session key: those games wait. The JSON list's games do not, nor do
// those hosted on one of the network's own servers, which are never third-party bots.
TEST_F(HostTest, TextListGamesOfUnknownHostsWaitForTheBotList) {
  botListLoaded_ = false;
  auto host = make();
  LogCapture log;
  std::vector<RawGame> games = {raw("text"), raw("json", false),
                                raw("server", true, Ipv4{{198, 51, 100, 40}})};
  host->SetGames(games);
  std::set<std::string> names;
  for (const auto& g : host->ListGames()) names.insert(g.gamename);
  EXPECT_EQ(names, (std::set<std::string>{"json", "server"}));
  EXPECT_EQ(host->CurrentStatus().waitingForBots, 1u);
  EXPECT_TRUE(log.Contains(
      "[host] the third-party bot list has not loaded yet; 1 games of unknown hosts wait for it"));
  bots_.Store("198.51.100.99 Some-Bot\n");
  host->SetGames(games);
  EXPECT_EQ(host->ListGames().size(), 3u);
  EXPECT_EQ(host->CurrentStatus().waitingForBots, 0u);
}

TEST_F(HostTest, LoopbackIsAddedOnlyWhenMissing) {
  EXPECT_EQ(make({kLan})->UdpTargets(), (std::vector<Ipv4>{kLan, Ipv4::Loopback()}));
  EXPECT_EQ(make({Ipv4::Loopback(), kLan})->UdpTargets(),
            (std::vector<Ipv4>{Ipv4::Loopback(), kLan}));
  EXPECT_EQ(make({kLan, kLan})->UdpTargets().size(), 3u);  // duplicates stay
}

TEST_F(HostTest, DuplicateNamesAreListedOnceButStayFindable) {
  auto host = make();
  host->SetGames({raw("same"), raw("same", false), raw("other")});
  auto games = host->ListGames();
  ASSERT_EQ(games.size(), 2u);
  EXPECT_EQ(games[0].uid, 1u);
  EXPECT_EQ(games[1].uid, 3u);
  auto second = host->GetGame(2);
  ASSERT_NE(second, nullptr);
  EXPECT_TRUE(second->keepHostCounter);
}

TEST_F(HostTest, JoinFlagsFollowTheSource) {
  auto host = make();
  host->SetGames({raw("text"), raw("json", false), raw("bot", true, Ipv4{{203, 0, 113, 10}})});
  auto g = host->ListGames();
  ASSERT_EQ(g.size(), 3u);
  EXPECT_TRUE(g[0].useSessionKey);
  EXPECT_FALSE(g[0].keepHostCounter);
  EXPECT_FALSE(g[1].useSessionKey);
  EXPECT_TRUE(g[1].keepHostCounter);
  EXPECT_FALSE(g[2].useSessionKey);
  EXPECT_FALSE(g[2].keepHostCounter);
}

TEST_F(HostTest, BadRecordsCostOnlyThemselvesAndStillTakeAUid) {
  auto host = make();
  RawGame faulty = raw("cut");
  faulty.packet.resize(faulty.packet.size() - 14);  // ends inside the slots-open field
  LogCapture log;
  host->SetGames({raw("a"), RawGame{}, faulty, RawGame{Bytes(70000, 0xFF), true}, raw("b")});
  auto games = host->ListGames();
  ASSERT_EQ(games.size(), 2u);
  EXPECT_EQ(games[1].uid, 5u);
  EXPECT_EQ(log.Count("[host] WARNING!!: addGame panic: "), 1);
  EXPECT_TRUE(log.Contains("[host] got 2 games"));
}

TEST_F(HostTest, FilterLife) {
  auto host = make();
  host->SetGames({raw("a"), raw("b")});
  std::uint32_t b = host->ListGames()[1].uid;
  sender_.Take();

  host->ShowOnly(b);  // withdraws both, advertises b alone under its UID
  auto shown = sender_.Take();
  auto bRecord = host->GetGame(b);
  EXPECT_EQ(shown[6].data, bRecord->bytes);
  EXPECT_EQ(shown.size(), 6u + 3u + 3u);

  auto advertised = [&] {
    std::vector<std::string> names;
    for (auto& d : sender_.Take()) {
      if (d.data[1] == 0x30 && d.to == kLan) names.push_back(reinterpret_cast<char*>(&d.data[20]));
    }
    return names;
  };
  host->SetGames({raw("a"), raw("b")});
  EXPECT_EQ(advertised(), std::vector<std::string>{"b"});
  host->SetGames({raw("a")});  // b gone: everything again, the filter stays
  EXPECT_EQ(advertised(), std::vector<std::string>{"a"});
  host->SetGames({raw("a"), raw("b")});
  EXPECT_EQ(advertised(), std::vector<std::string>{"b"});
  EXPECT_EQ(host->ListGames().size(), 2u);  // the list ignores the filter

  host->ShowOnly(0);  // unknown: filter cleared, nothing sent
  EXPECT_TRUE(sender_.Take().empty());
  host->SetGames({raw("a"), raw("b")});
  EXPECT_EQ(advertised(), (std::vector<std::string>{"a", "b"}));
}

TEST_F(HostTest, RecordsLiveSixtySeconds) {
  auto host = make();
  host->SetGames({raw("old")});
  clock_.Advance(std::chrono::seconds(2));
  host->SetGames({raw("young")});
  clock_.Advance(std::chrono::seconds(59));  // "old" is 61 s old, "young" 59 s
  host->SetGames({});
  EXPECT_EQ(host->GetGame(1), nullptr);
  EXPECT_NE(host->GetGame(2), nullptr);
  clock_.Advance(std::chrono::seconds(1));  // exactly 60 s stays
  host->SetGames({});
  EXPECT_NE(host->GetGame(2), nullptr);
}

TEST_F(HostTest, EmptyListWithdrawsEverything) {
  auto host = make({Ipv4::Loopback()});
  host->SetGames({raw("a"), raw("b")});
  sender_.Take();
  host->SetGames({});
  std::vector<SentDatagram> want;
  for (std::uint32_t uid : {1u, 2u}) {
    for (auto& d : to(protocol::ToBytes(DecreateGamePacket(uid)), {Ipv4::Loopback(), kBroadcast}))
      want.push_back(d);
  }
  for (auto& d : to(protocol::ToBytes(SearchGamePacket(30)), {Ipv4::Loopback(), kBroadcast}))
    want.push_back(d);
  EXPECT_EQ(sender_.Take(), want);
  EXPECT_TRUE(host->ListGames().empty());
}

// The choice of one game is undone by ShowAll: every game of the last poll at once, under its
// UID; the status names the chosen game only while it is the one advertised.
TEST_F(HostTest, ShowAllUndoesTheChoiceAtOnce) {
  auto host = make({Ipv4::Loopback()});
  host->SetGames({raw("a"), raw("b")});
  auto games = host->ListGames();
  EXPECT_EQ(host->CurrentStatus().advertised, 2u);
  EXPECT_FALSE(host->CurrentStatus().showOnly);
  host->ShowOnly(games[1].uid);
  EXPECT_EQ(host->CurrentStatus().advertised, 1u);
  EXPECT_EQ(host->CurrentStatus().showOnly, "b");
  sender_.Take();

  host->ShowAll();
  std::vector<SentDatagram> want =
      to(protocol::ToBytes(DecreateGamePacket(games[1].uid)), {Ipv4::Loopback(), kBroadcast});
  for (Ipv4 target : {Ipv4::Loopback(), kBroadcast}) {
    for (const auto& g : games) want.push_back(SentDatagram{target, 6112, g.bytes});
  }
  for (auto& d : to(protocol::ToBytes(SearchGamePacket(30)), {Ipv4::Loopback(), kBroadcast}))
    want.push_back(d);
  EXPECT_EQ(sender_.Take(), want);
  EXPECT_EQ(host->CurrentStatus().advertised, 2u);
  EXPECT_FALSE(host->CurrentStatus().showOnly);
  host->SetGames({raw("a"), raw("b")});  // the next poll keeps both
  EXPECT_EQ(host->CurrentStatus().advertised, 2u);
}

// Between two polls the advertised games go out again as they are: same bytes, same UIDs, to
// the same targets, with no withdrawal and no search, and no change counted. After a withdrawal
// nothing goes out, not even when a late poll or a late choice comes.
TEST_F(HostTest, ReadvertiseRepeatsTheGamesAndWithdrawIsFinal) {
  auto host = make({Ipv4::Loopback()});
  host->Readvertise();
  EXPECT_TRUE(sender_.Take().empty());  // nothing advertised yet
  host->SetGames({raw("a"), raw("b")});
  auto games = host->ListGames();
  host->ShowOnly(games[0].uid);
  sender_.Take();
  auto changes = host->Changes();
  host->Readvertise();
  EXPECT_EQ(sender_.Take(), to(games[0].bytes, {Ipv4::Loopback(), kBroadcast}));
  EXPECT_EQ(host->Changes(), changes);  // the games shown are the same: a page's answer holds
  host->ShowAll();
  EXPECT_GT(host->Changes(), changes);
  host->ShowOnly(games[0].uid);
  sender_.Take();
  host->SetNoBroadcast(true);
  host->Readvertise();
  EXPECT_EQ(sender_.Take(), to(games[0].bytes, {Ipv4::Loopback()}));

  host->Withdraw();
  EXPECT_EQ(sender_.Take().size(), 2u);  // the one DECREATEGAME and the search, to loopback
  host->Readvertise();
  host->SetGames({raw("c")});
  host->ShowOnly(games[1].uid);
  host->ShowAll();
  host->Withdraw();
  EXPECT_TRUE(sender_.Take().empty());
  EXPECT_EQ(host->CurrentStatus().advertised, 0u);
}

// A target whose datagrams fail is named, with the failure and since when, until its datagrams
// go out again; the other targets still get theirs.
TEST_F(HostTest, ATargetWhoseDatagramsFailIsNamedUntilTheyGoOutAgain) {
  auto host = make();
  sender_.FailTo(kBroadcast, "Network is unreachable");
  auto began = clock_.Now();
  host->SetGames({raw("a"), raw("b")});
  auto faults = host->CurrentStatus().sendFaults;
  ASSERT_EQ(faults.size(), 1u);
  EXPECT_EQ(faults[0].target, kBroadcast);
  EXPECT_EQ(faults[0].error, "Network is unreachable");
  EXPECT_EQ(faults[0].since, began);
  EXPECT_EQ(sender_.Take().size(), 6u);  // two games and a search to each of the two others
  clock_.Advance(std::chrono::seconds(5));
  host->Readvertise();
  ASSERT_EQ(host->CurrentStatus().sendFaults.size(), 1u);
  EXPECT_EQ(host->CurrentStatus().sendFaults[0].since, began);  // failing since the first
  sender_.FailTo(kBroadcast, "");
  host->Readvertise();
  EXPECT_TRUE(host->CurrentStatus().sendFaults.empty());
}

}  // namespace
}  // namespace quorvane::lan
