#include "demo/lan_screen.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "demo/lan_list.h"
#include "lan/packets.h"
#include "simnet/records.h"

namespace quorvane::demo {
namespace {

TEST(LanScreen, ReadsTheAdvertisementAsTheGameShowsIt) {
  auto stat = simnet::EncodeStatString(simnet::StatStringFor("Maps\\Download\\Dota.w3x", "Bot"));
  auto datagram = simnet::BuildLanGameInfo(0x1234, 0x5678, "dota -ap", stat, 9, 7112);
  auto game = ReadLanScreenGame(datagram);
  ASSERT_TRUE(game);
  EXPECT_EQ(game->name, "dota -ap");
  EXPECT_EQ(game->map, "Dota.w3x");
  EXPECT_EQ(game->host, "Bot");
  EXPECT_EQ(game->hostCounter, 0x1234u);
  EXPECT_EQ(game->entryKey, 0x5678u);
  EXPECT_EQ(game->slotsTotal, 12u);
  EXPECT_EQ(game->slotsOpen, 10u);
  EXPECT_EQ(game->port, 7112);
  for (size_t cut = 0; cut < datagram.size(); ++cut) {
    EXPECT_FALSE(ReadLanScreenGame(std::span(datagram).first(cut))) << cut;
  }
  auto decreate = lan::DecreateGamePacket(0x1234);
  EXPECT_EQ(ReadDecreateGame(decreate), 0x1234u);
  EXPECT_FALSE(ReadDecreateGame(datagram));
}

// Whoever sends on the LAN names the game: a name that would write the clipboard (OSC 52) or
// clear the screen reaches the terminal escaped.
TEST(LanScreen, WhatPeersNameCannotDriveTheTerminal) {
  SeenGame seen;
  seen.game.name = "\x1b]52;c;ZXZpbA==\x07free";
  seen.game.map = "\x1b[2Jmap";
  seen.game.host = "host\r\nforged";
  std::string table = FormatGames({seen});
  for (char c : table) {
    if (c == '\n') continue;
    EXPECT_GE(static_cast<unsigned char>(c), 0x20) << table;
  }
  EXPECT_NE(table.find("free"), std::string::npos);
  EXPECT_EQ(std::count(table.begin(), table.end(), '\n'), 2);
}

}  // namespace
}  // namespace quorvane::demo
