/*
 * Starts a whole demo network on loopback for each test and talks to it as a client would: HTTP
 * for logins, lists and status, then raw W3GS and GProxy++ frames over TCP to the game hosts. The
 * usual path is to log in, keep the session key, fetch a list, decode its records for address and
 * port, and send a join. The login has to come before a join to the network's own games, because
 * their hosts compare the join with the stored name and key. Turnover keeps running meanwhile, so
 * the lists may change between two requests.
 */
#include "demo/demo_network.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <nlohmann/json.hpp>
#include <set>

#include "feeds/list_bodies.h"
#include "lan/game_info.h"
#include "net/http_client.h"
#include "net/socket.h"
#include "protocol/byte_reader.h"
#include "protocol/frame.h"
#include "protocol/frame_builder.h"
#include "protocol/packet_ids.h"
#include "protocol/stat_string.h"
#include "protocol/w3gs_messages.h"
#include "session/join.h"
#include "simnet/lobby_packets.h"
#include "tables/server_tables.h"

namespace quorvane::demo {
namespace {

using namespace simnet;
namespace gps = protocol::gps;

// The seed is fixed, and the port stays at its default of 0, so the system picks a free one and
// test runs don't collide.
struct Demo {
  DemoNetwork network{DemoOptions{.seed = 3}};
  HttpClient http{std::chrono::seconds(5)};

  // A failed request or a body that isn't JSON gives a discarded value rather than an exception
  // from parse().
  nlohmann::json Post(std::string_view path, const Form& form) {
    auto r = http.PostForm(service::Url(network.Url(), path), form);
    return nlohmann::json::parse(r ? r->body : "", nullptr, false);
  }
  // A failed request gives an empty text, so a caller can't tell it from an empty body. Tests that
  // need the status or the error use a client of their own.
  std::string Get(std::string_view path) {
    auto r = http.Get(service::Url(network.Url(), path));
    return r ? r->body : "";
  }
};

TEST(DemoNetwork, AnswersAsTheNetworkDoes) {
  Demo demo;
  using service::paths::kLogin;
  struct Case {
    const char* name;
    const char* password;
    bool ok;
  };
  // One case for each way through login(): accepted, banned name, empty password and empty name.
  for (const Case& c : {Case{"Alice", "secret", true}, Case{"banned", "secret", false},
                        Case{"Bob", "", false}, Case{"", "secret", false}}) {
    auto reply = demo.Post(kLogin, {{"username", c.name}, {"password", c.password}});
    EXPECT_EQ(reply["error"] == "", c.ok) << c.name << ": " << reply;
    if (c.ok) {
      EXPECT_GT(reply["session_key"].get<std::int64_t>(), 0);
    }
  }
  auto text = feeds::ParseTolvaLinkGames(demo.Get(service::paths::kTextGameList)).value();
  auto json = feeds::ParseHiveGames(demo.Get(service::paths::kJsonGameList)).value();
  // A lower bound, since only the size of the lists matters here; EveryListedGameCanBeJoined
  // checks the exact number.
  EXPECT_GE(text.size() + json.size(), 18u);
  EXPECT_FALSE(json.empty());
  for (const auto& raw : text) {
    auto decoded = lan::DecodeRecord(raw, 1, 7112, lan::kLanGameVersion);
    ASSERT_TRUE(std::holds_alternative<lan::GameInfo>(decoded));
    EXPECT_EQ(std::get<lan::GameInfo>(decoded).remoteAddr.octets[0], 127) << "only loopback";
  }
  auto apps = nlohmann::json::parse(demo.Get(service::paths::kAllGames));
  // Fewer than in the two lists together, because games without a bot id aren't in this one.
  EXPECT_GE(apps.size(), 8u);
  EXPECT_NE(demo.Get(service::paths::kThirdPartyBots).find("Kestrel-Bot"), std::string::npos);
}

// The port of a game the demo really hosts, from its text list.
int HostedGamePort(Demo& demo) {
  // The text list gives ports but doesn't say which games have a host, and the status knows the
  // hosts, so the two are matched by name. A hosted game leaves the lists only once a player is
  // in, so the port stays good until a test joins.
  auto status = nlohmann::json::parse(demo.Get("/demo/status"));
  auto listed = feeds::ParseTolvaLinkGames(demo.Get(service::paths::kTextGameList)).value();
  for (const auto& raw : listed) {
    auto game = std::get<lan::GameInfo>(lan::DecodeRecord(raw, 1, 7112, lan::kLanGameVersion));
    for (const auto& h : status["hosted"]) {
      // The first match in list order wins. Callers join with the session key, so it has to be one
      // of the network's own games, not one from the "others" tab, which wants its advertised key.
      if (h["name"] == game.gamename) return game.remotePort;
    }
  }
  // No listed game has a host; callers check for 0 before they connect, or fail to connect.
  return 0;
}

// Another computer must not reach the demo: its hosts listen on 127.0.0.1 only, its web server
// answers only to its own name, and a reconnection needs the player's own random key.
TEST(DemoNetwork, OnlyThisMachineAndOnlyThePlayerGetIn) {
  Demo demo;
  httplib::Client web(demo.network.Url());
  // The connection itself comes from this machine; only the Host header names another site, and
  // that alone must bring the 403. The plain request below shows that the same path answers
  // otherwise.
  auto rebound = web.Get("/games", {{"Host", "attacker.example"}});
  ASSERT_TRUE(rebound);
  EXPECT_EQ(rebound->status, 403);
  EXPECT_EQ(web.Get("/games")->status, 200);
  // A web page's form posts, as the browser marks them, do nothing.
  std::string own = demo.network.Url();
  for (const httplib::Headers& from :
       {httplib::Headers{{"Origin", "http://attacker.example"}},
        httplib::Headers{{"Origin", "null"}}, httplib::Headers{{"Sec-Fetch-Site", "cross-site"}},
        httplib::Headers{{"Sec-Fetch-Site", "same-site"}}}) {
    // No game needs to be called "x": had the request reached cut(), the answer would be a normal
    // reply with "cut" false, so the 403 shows it was stopped before.
    auto cut = web.Post("/demo/cut", from, "game=x", "application/x-www-form-urlencoded");
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->status, 403) << from.begin()->first << ": " << from.begin()->second;
  }
  // The counterpart: the same headers with the server's own origin must pass, or the check would
  // shut out its own pages.
  EXPECT_EQ(web.Get("/games", {{"Origin", own}, {"Sec-Fetch-Site", "same-origin"}})->status, 200);

  auto login = demo.Post(service::paths::kLogin, {{"username", "Alice"}, {"password", "x"}});
  // A join has room for 32 bits of key, and admit() makes the same cut before it compares.
  auto sessionKey = static_cast<std::uint32_t>(login["session_key"].get<std::int64_t>());
  int port = HostedGamePort(demo);
  ASSERT_NE(port, 0);
  // 127.0.0.2 is this machine too, but not the address the host listens on.
  EXPECT_FALSE(TcpConnection::Connect(Ipv4{{127, 0, 0, 2}}, port, std::chrono::seconds(2)));

  auto player = TcpConnection::Connect(Ipv4::Loopback(), port, std::chrono::seconds(2));
  ASSERT_TRUE(player);
  (*player)->SetReadDeadline(std::chrono::steady_clock::now() + std::chrono::seconds(5));
  ASSERT_TRUE((*player)->WriteAll(ReqJoinPacket({0xF0000000, sessionKey, 6112, "Alice"})));
  // The GProxy++ greeting follows the join at once, without waiting for the host's answer; the
  // host's reply to it holds the port and the key for a reconnection.
  ASSERT_TRUE((*player)->WriteAll(
      protocol::FrameBuilder(protocol::kGproxy, gps::kInit).Uint32(1).Finish().value()));
  std::optional<Bytes> grant;
  // Lobby frames arrive on the same connection, so whatever isn't the GProxy++ greeting is
  // skipped. The read deadline ends the loop if it never comes.
  while (!grant) {
    auto frame = protocol::ReadPacket(**player);
    ASSERT_TRUE(frame);
    if ((*frame)[0] == protocol::kGproxy && (*frame)[1] == gps::kInit) grant = *frame;
  }
  // The port is two bytes at offset 4 and the key four bytes at offset 7, so the byte at offset 6
  // is passed over.
  auto reconnectPort = *protocol::ReadUint16At(*grant, 4);
  auto playerKey = *protocol::ReadUint32At(*grant, 7);
  EXPECT_NE(playerKey, 0xC0FFEEu);
  // Both keys are wrong for certain. The first is a fixed value, and if it happened to be the
  // player's key the comparison would give 1 and flip its lowest bit. The second is the real key
  // with that bit flipped, so a near miss is refused as well.
  for (std::uint32_t key : {0xC0FFEEu ^ (playerKey == 0xC0FFEEu), playerKey ^ 1u}) {
    auto thief = TcpConnection::Connect(Ipv4::Loopback(), reconnectPort, std::chrono::seconds(2));
    ASSERT_TRUE(thief);
    (*thief)->SetReadDeadline(std::chrono::steady_clock::now() + std::chrono::seconds(5));
    ASSERT_TRUE((*thief)->WriteAll(protocol::FrameBuilder(protocol::kGproxy, gps::kReconnect)
                                       .Byte(2)
                                       .Uint32(key)
                                       .Uint32(0)
                                       .Finish()
                                       .value()));
    auto answer = protocol::ReadPacket(**thief);
    ASSERT_TRUE(answer);
    // The host must answer with a refusal that gives the reason, not just drop the connection.
    EXPECT_EQ((*answer)[1], gps::kReject);
    EXPECT_EQ(protocol::ReadUint32At(*answer, 4), gps::kRejectInvalid);
  }
}

// Any local user may hold connections open that send their requests a line every few seconds:
// they wait at the front, and never hold the answers of the others.
TEST(DemoNetwork, SlowRequestsNeverHoldTheOthers) {
  Demo demo;
  int port = std::stoi(demo.network.Url().substr(demo.network.Url().rfind(':') + 1));
  // Holds the connections open until the test ends; without it each would close at the end of its
  // turn in the loop and hold up nothing.
  std::vector<std::unique_ptr<TcpConnection>> slow;
  for (int i = 0; i < 24; ++i) {
    auto c = TcpConnection::Connect(Ipv4::Loopback(), port, std::chrono::seconds(2));
    ASSERT_TRUE(c);
    // Only the request line, without the empty line that ends the headers, so the server has to
    // keep waiting for the rest.
    std::string line = "GET /demo/status HTTP/1.1\r\n";
    ASSERT_TRUE((*c)->WriteAll({reinterpret_cast<const std::uint8_t*>(line.data()), line.size()}));
    slow.push_back(std::move(*c));
  }
  // The one-second limit is the real check: if the answer had to wait for the unfinished requests,
  // this client would give up first.
  HttpClient quick(std::chrono::seconds(1));
  auto status = quick.Get(service::Url(demo.network.Url(), "/demo/status"));
  ASSERT_TRUE(status) << status.error().message;
  EXPECT_EQ(status->status, 200);
}

TEST(DemoNetwork, HostsLetInOnlyTheJoinTheRewriteMakes) {
  Demo demo;
  auto login = demo.Post(service::paths::kLogin, {{"username", "Alice"}, {"password", "x"}});
  auto key = static_cast<std::uint32_t>(login["session_key"].get<std::int64_t>());
  int port = HostedGamePort(demo);
  ASSERT_NE(port, 0) << "a hosted game in the text list";
  // Sends one join and collects up to three frames. An accepted join brings three; a refused one
  // brings a single frame, after which reading fails and the loop stops. The number of frames thus
  // already tells the two apart.
  auto join = [&](const JoinRequest& request) {
    auto conn = TcpConnection::Connect(Ipv4::Loopback(), port, std::chrono::seconds(2));
    EXPECT_TRUE(conn);
    (*conn)->SetReadDeadline(std::chrono::steady_clock::now() + std::chrono::seconds(5));
    (void)(*conn)->WriteAll(ReqJoinPacket(request));
    std::vector<Bytes> frames;
    while (frames.size() < 3) {
      auto frame = protocol::ReadPacket(**conn);
      if (!frame) break;
      frames.push_back(*frame);
    }
    return frames;
  };
  // Each request differs from the good one in a single point: the key, the host counter, or a name
  // that never logged in. They run before the good join, which also shows that refusals leave the
  // game open.
  for (const JoinRequest& wrong : {JoinRequest{0xF0000000, key + 1, 6112, "Alice"},
                                   JoinRequest{0x01000002, key, 6112, "Alice"},
                                   JoinRequest{0xF0000000, key, 6112, "Mallory"}}) {
    auto frames = join(wrong);
    ASSERT_EQ(frames.size(), 1u) << wrong.name;
    EXPECT_EQ(ReadRejectJoin(frames[0]), kRejectWrongPassword);
  }
  auto frames = join({0xF0000000, key, 6112, "Alice"});
  // The order is fixed: the slots with the player's own id, then the player info, then the chat
  // greeting.
  ASSERT_EQ(frames.size(), 3u);
  auto slots = ReadSlotInfoJoin(frames[0]);
  auto chat = ReadHostChat(frames[2]);
  ASSERT_TRUE(slots && ReadPlayerInfo(frames[1]) && chat);
  EXPECT_EQ(slots->pid, 2);
  EXPECT_EQ(chat->text, "Welcome, Alice! This is a Quorvane demo game.");
}

// What a strict decoder of the game's protocol finds wrong with a W3GS_GAMEINFO: its length
// field, every text's terminator, the fields after them, and a stat string that decodes to the
// 13 header bytes, the map path, the host's name and the empty text, each with its zero.
std::string StrictGameInfoFault(const Bytes& info) {
  using protocol::ByteReader;
  // Returns the first fault found, or an empty text when all is well, so a failed check prints
  // what was wrong.
  if (protocol::FrameLength(info) != info.size()) return "length field";
  // Skips the four bytes of the frame header, whose length field was checked just above.
  ByteReader r(std::span<const std::uint8_t>(info).subspan(4));
  if (!r.Uint32() || !r.Uint32() || !r.Uint32() || !r.Uint32()) return "header";
  auto name = r.TakeText();
  // TakeText() is expected to hand back the zero along with the text, so a text that runs to the
  // end of the data without one shows up here.
  if (name.empty() || name.back() != 0) return "game name without its zero";
  if (r.Take(1).size() != 1) return "the byte after the name";
  auto stat = r.TakeText();
  if (stat.empty() || stat.back() != 0) return "stat string without its zero";
  for (int i = 0; i < 5; ++i) {
    if (!r.Uint32()) return "slots and type";
  }
  // The port must be the very last field; leftover bytes are as much a fault as missing ones.
  if (!r.Uint16() || r.Remaining() != 0) return "port, or bytes after it";
  // The closing zero belongs to the frame and not to the encoded text, so it is cut off before
  // decoding.
  Bytes decoded = protocol::DecodeStatString(stat.first(stat.size() - 1));
  if (decoded.size() < 13) return "stat string header";
  ByteReader texts(std::span<const std::uint8_t>(decoded).subspan(13));
  // All three must be there in this order. The last is only its zero, but leaving it out is still
  // a fault.
  for (const char* what : {"map path", "host name", "the empty text"}) {
    auto text = texts.TakeText();
    if (text.empty() || text.back() != 0) return std::string(what) + " without its zero";
  }
  return texts.Remaining() == 0 ? "" : "bytes after the stat string's texts";
}

// The demo sends what a real network and host send: every listed game has its own name and an
// advertisement a strict decoder takes, and every turn of a hosted game carries the checksum of
// its actions.
TEST(DemoNetwork, RecordsAdvertisementsAndTurnsPassAStrictDecoder) {
  Demo demo;
  std::set<std::string> names;
  auto text = feeds::ParseTolvaLinkGames(demo.Get(service::paths::kTextGameList)).value();
  auto json = feeds::ParseHiveGames(demo.Get(service::paths::kJsonGameList)).value();
  // Joined into one list, so a name must be unique across both lists and not just within one.
  text.insert(text.end(), json.begin(), json.end());
  for (const auto& raw : text) {
    auto decoded = lan::DecodeRecord(raw, 1, 7112, lan::kLanGameVersion);
    ASSERT_TRUE(std::holds_alternative<lan::GameInfo>(decoded));
    const auto& game = std::get<lan::GameInfo>(decoded);
    EXPECT_EQ(StrictGameInfoFault(game.bytes), "") << game.gamename;
    EXPECT_TRUE(names.insert(game.gamename).second) << "listed twice: " << game.gamename;
  }
  auto login = demo.Post(service::paths::kLogin, {{"username", "Alice"}, {"password", "x"}});
  auto key = static_cast<std::uint32_t>(login["session_key"].get<std::int64_t>());
  auto conn =
      TcpConnection::Connect(Ipv4::Loopback(), HostedGamePort(demo), std::chrono::seconds(2));
  ASSERT_TRUE(conn);
  (*conn)->SetReadDeadline(std::chrono::steady_clock::now() + std::chrono::seconds(20));
  ASSERT_TRUE((*conn)->WriteAll(ReqJoinPacket({0xF0000000, key, 6112, "Alice"})));
  int turns = 0;
  // The deadline above is longer than in the other tests, since the game has to get through the
  // lobby and start before it sends its first turn.
  while (turns < 3) {
    auto frame = protocol::ReadPacket(**conn);
    ASSERT_TRUE(frame) << frame.error().message;
    // The host asks whether the player has the map; sending back the size it named says yes, which
    // a player must do for the game to go on.
    if (auto size = ReadMapCheck(*frame)) {
      ASSERT_TRUE((*conn)->WriteAll(MapSizePacket(*size)));
    }
    if (!IsW3gs(*frame, protocol::w3gs::kIncomingAction)) continue;
    EXPECT_TRUE(protocol::w3gs::ActionChecksumValid(*frame));
    // Turns must be numbered from 1 without a gap: the counter is raised before the comparison, so
    // the first has to be 1, then 2, then 3.
    EXPECT_EQ(ReadNumberedAction(*frame), static_cast<std::uint32_t>(++turns));
  }
}

// Every game the demo lists has a host behind it that takes the join the client makes of it: the
// network's own games with the session key, the bots' and the JSON list's with their own keys.
TEST(DemoNetwork, EveryListedGameCanBeJoined) {
  Demo demo;
  auto login = demo.Post(service::paths::kLogin, {{"username", "Alice"}, {"password", "x"}});
  auto key = login["session_key"].get<std::int64_t>();
  // Starts with an empty address table and is filled from the demo's own bot list, so the test
  // recognises those bots by the same data a client gets.
  tables::ThirdPartyBots bots(tables::AddressTable{});
  bots.Store(demo.Get(service::paths::kThirdPartyBots));
  auto raws = feeds::ParseTolvaLinkGames(demo.Get(service::paths::kTextGameList)).value();
  auto json = feeds::ParseHiveGames(demo.Get(service::paths::kJsonGameList)).value();
  raws.insert(raws.end(), json.begin(), json.end());
  // Exact, because turnover puts a new game in the place of each one that goes. The list is
  // complete before the first join, so games that leave the lists during the loop are still tried.
  ASSERT_EQ(raws.size(), 20u);
  for (const auto& raw : raws) {
    auto decoded = lan::DecodeRecord(raw, 1, 7112, lan::kLanGameVersion);
    ASSERT_TRUE(std::holds_alternative<lan::GameInfo>(decoded));
    auto game = std::get<lan::GameInfo>(decoded);
    // As the advertiser marks it, and as the local game joins its advertisement.
    game.keepHostCounter = !raw.isTolvaLink;
    // Mirrors the three branches of admit(): the network's own games take the session key, while
    // games of listed bots and of the JSON list keep the advertised entry key.
    game.useSessionKey =
        raw.isTolvaLink && bots.GetThirdPartyBot(game.remoteAddr.ToString()).empty();
    // The entry key is the fourth number after the four-byte frame header: 4 + 3 * 4 = 16.
    auto entryKey = *protocol::ReadUint32At(game.bytes, 16);
    // The join is built as the local game would send it, from the advertisement, and RewriteJoin()
    // turns it into what the remote host expects. Sending it unchanged would test the host but not
    // the rewrite.
    auto rewritten =
        session::RewriteJoin(ReqJoinPacket({1, entryKey, 6112, "Alice"}), game, "Alice", key);
    ASSERT_TRUE(std::holds_alternative<session::RewrittenJoin>(rewritten));
    auto conn = TcpConnection::Connect(game.remoteAddr, game.remotePort, std::chrono::seconds(2));
    ASSERT_TRUE(conn) << game.gamename << ": " << conn.error().message;
    (*conn)->SetReadDeadline(std::chrono::steady_clock::now() + std::chrono::seconds(5));
    ASSERT_TRUE((*conn)->WriteAll(std::get<session::RewrittenJoin>(rewritten).frame));
    auto first = protocol::ReadPacket(**conn);
    ASSERT_TRUE(first) << game.gamename;
    // Slot information as the first frame means the player is in; a refusal would put a reject
    // frame there.
    EXPECT_TRUE(ReadSlotInfoJoin(*first)) << game.gamename << " refused the join";
  }
}

}  // namespace
}  // namespace quorvane::demo
