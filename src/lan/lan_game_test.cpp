/*
 * Checks that ParseLanGame returns the fields a simulated GAMEINFO was built with, and refuses
 * datagrams that are too short or whose name never ends.
 */
#include "lan/lan_game.h"

#include <gtest/gtest.h>

#include "simnet/records.h"

namespace quorvane::lan {
namespace {

TEST(ParseLanGame, ReadsTheAnnouncedFields) {
  // The four numbers differ, so two fields read in each other's place would fail the test.
  auto p = simnet::BuildLanGameInfo(7, 8, "Test", {0x01, 0x03, 0x05}, 0x4009, 6113);
  auto game = ParseLanGame(p);
  ASSERT_TRUE(game);
  EXPECT_EQ(game->hostCounter, 7u);
  EXPECT_EQ(game->entryKey, 8u);
  EXPECT_EQ(game->gamename, "Test");
  EXPECT_EQ(game->statString, (protocol::Bytes{0x01, 0x03, 0x05}));
  EXPECT_EQ(game->mapGameType, 0x4009u);
  EXPECT_EQ(game->port, 6113);
}

TEST(ParseLanGame, LengthTests) {
  auto p = simnet::BuildLanGameInfo(7, 8, "Test", {0x01}, 1, 6113);
  EXPECT_FALSE(ParseLanGame(protocol::Bytes(19, 0)));
  // The uncut datagram is read, which shows that the missing bytes alone cause the two refusals
  // below.
  EXPECT_TRUE(ParseLanGame(std::span(p).first(p.size())));
  EXPECT_FALSE(ParseLanGame(std::span(p).first(p.size() - 1)));
  EXPECT_FALSE(ParseLanGame(std::span(p).first(p.size() - 2)));
  protocol::Bytes noZero(40, 'a');  // name without its zero byte swallows the rest
  EXPECT_FALSE(ParseLanGame(noZero));
}

}  // namespace
}  // namespace quorvane::lan
