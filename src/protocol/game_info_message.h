// W3GS_GAMEINFO, the advertisement of a game in the LAN screen, field by field. Read by position
// as the game reads it: a text runs to its zero byte (or to the end), and from the first number
// that does not fit every number is absent, so that each reader decides which absences it
// refuses.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "protocol/bytes.h"

namespace quorvane::protocol::w3gs {

struct GameInfo {
  std::uint32_t product = 0x57335850;  // "PX3W" read little-endian
  std::optional<std::uint32_t> version, hostCounter, entryKey;
  std::string name;
  std::uint8_t password = 0;  // the byte after the name; 0: none
  Bytes statString;           // encoded, without its zero
  std::optional<std::uint32_t> slotsTotal, gameType;
  std::uint32_t field = 1;  // always 1
  std::optional<std::uint32_t> slotsOpen, uptime;
  std::optional<std::uint16_t> port;
};

// The fields of `frame` by position; header and packet id are not looked at.
GameInfo ReadGameInfo(std::span<const std::uint8_t> frame);
// The whole frame; absent numbers are written as 0.
Bytes EncodeGameInfo(const GameInfo& info);

}  // namespace quorvane::protocol::w3gs
