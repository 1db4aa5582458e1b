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

// A long name or map is cut to its column, so the columns after it stay where the header says.
TEST(LanScreen, LongNamesKeepTheColumnsInPlace) {
  SeenGame brief, wordy;
  brief.game.name = "dota";
  brief.game.map = "map";
  wordy.game.name = std::string(40, 'n');
  wordy.game.map = "Maps\\Download\\\xc3\xa9" + std::string(30, 'm');
  wordy.game.host = "a-host-of-many-letters";
  std::string table = FormatGames({brief, wordy});
  std::vector<std::string> lines;
  for (size_t at = 0, nl; (nl = table.find('\n', at)) != std::string::npos; at = nl + 1) {
    lines.push_back(table.substr(at, nl - at));
  }
  ASSERT_EQ(lines.size(), 3u);
  // Letters, not bytes, up to the slots column: the same for every line.
  auto slotsAt = [](const std::string& line) {
    size_t letters = 0;
    for (size_t i = 0; i < line.size(); ++i) {
      if ((static_cast<unsigned char>(line[i]) & 0xC0) == 0x80) continue;
      if (line.compare(i, 3, "0/0") == 0 || line.compare(i, 5, "SLOTS") == 0) return letters;
      ++letters;
    }
    return letters;
  };
  EXPECT_EQ(slotsAt(lines[1]), slotsAt(lines[0]) + 2) << table;  // "0/0" right-aligned in 5
  EXPECT_EQ(slotsAt(lines[2]), slotsAt(lines[1])) << table;
  EXPECT_NE(lines[2].find("\u2026"), std::string::npos);
}

}  // namespace
}  // namespace quorvane::demo
