#include "demo/demo_network.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "feeds/poller.h"
#include "lan/game_info.h"
#include "platform/http_client.h"
#include "protocol/frame.h"
#include "testkit/lobby_packets.h"

namespace quorvane::demo {
namespace {

using namespace testkit;

struct Demo {
  DemoNetwork network{DemoOptions{.seed = 3}};
  HttpClient http{std::chrono::seconds(5)};

  nlohmann::json Post(std::string_view path, const Form& form) {
    auto r = http.PostForm(service::Url(network.Url(), path), form);
    return nlohmann::json::parse(r ? r->body : "", nullptr, false);
  }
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
  for (const Case& c : {Case{"Alice", "secret", true}, Case{"banned", "secret", false},
                        Case{"Bob", "", false}, Case{"", "secret", false}}) {
    auto reply = demo.Post(kLogin, {{"username", c.name}, {"password", c.password}});
    EXPECT_EQ(reply["error"] == "", c.ok) << c.name << ": " << reply;
    if (c.ok) {
      EXPECT_GT(reply["session_key"].get<std::int64_t>(), 0);
    }
  }
  auto text = feeds::ParseTolvaLinkGames(demo.Get(service::paths::kTextGameList));
  auto json = feeds::ParseHiveGames(demo.Get(service::paths::kJsonGameList));
  EXPECT_GE(text.size() + json.size(), 18u);
  EXPECT_FALSE(json.empty());
  for (const auto& raw : text) {
    auto decoded = lan::DecodeRecord(raw, 1, 7112, 26);
    ASSERT_TRUE(std::holds_alternative<lan::GameInfo>(decoded));
    EXPECT_EQ(std::get<lan::GameInfo>(decoded).RemoteAddr.octets[0], 127) << "only loopback";
  }
  auto apps = nlohmann::json::parse(demo.Get(service::paths::kAllGames));
  EXPECT_GE(apps.size(), 8u);
  EXPECT_NE(demo.Get(service::paths::kThirdPartyBots).find("ENT-Bot"), std::string::npos);
}

TEST(DemoNetwork, HostsLetInOnlyTheJoinTheRewriteMakes) {
  Demo demo;
  auto login = demo.Post(service::paths::kLogin, {{"username", "Alice"}, {"password", "x"}});
  auto key = static_cast<std::uint32_t>(login["session_key"].get<std::int64_t>());
  auto status = nlohmann::json::parse(demo.Get("/demo/status"));
  int port = 0;
  for (const auto& raw : feeds::ParseTolvaLinkGames(demo.Get(service::paths::kTextGameList))) {
    auto game = std::get<lan::GameInfo>(lan::DecodeRecord(raw, 1, 7112, 26));
    for (const auto& h : status["hosted"]) {
      if (h["name"] == game.Gamename) port = game.RemotePort;
    }
  }
  ASSERT_NE(port, 0) << "a hosted game in the text list";
  auto join = [&](JoinRequest request) {
    auto conn = TcpConnection::Connect(Ipv4::Loopback(), port, std::chrono::seconds(2));
    EXPECT_TRUE(conn);
    (*conn)->SetReadDeadline(std::chrono::steady_clock::now() + std::chrono::seconds(5));
    (void)(*conn)->WriteAll(ReqJoinPacket(request));
    std::vector<Bytes> frames;
    while (frames.size() < 3) {
      auto frame = protocol::readPacket(**conn);
      if (!frame) break;
      frames.push_back(*frame);
    }
    return frames;
  };
  for (JoinRequest wrong : {JoinRequest{0xF0000000, key + 1, 6112, "Alice"},
                            JoinRequest{0x01000002, key, 6112, "Alice"},
                            JoinRequest{0xF0000000, key, 6112, "Mallory"}}) {
    auto frames = join(wrong);
    ASSERT_EQ(frames.size(), 1u) << wrong.name;
    EXPECT_EQ(ReadRejectJoin(frames[0]), kRejectWrongPassword);
  }
  auto frames = join({0xF0000000, key, 6112, "Alice"});
  ASSERT_EQ(frames.size(), 3u);
  auto slots = ReadSlotInfoJoin(frames[0]);
  auto chat = ReadHostChat(frames[2]);
  ASSERT_TRUE(slots && ReadPlayerInfo(frames[1]) && chat);
  EXPECT_EQ(slots->pid, 2);
  EXPECT_EQ(chat->text, "Welcome, Alice! This is a Quorvane demo game.");
}

}  // namespace
}  // namespace quorvane::demo
