// The fields of a W3GS_GAMEINFO from a game hosted on the LAN that the announcement carries.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "protocol/bytes.h"

namespace quorvane::lan {

struct LanGame {
  std::uint32_t hostCounter = 0;
  std::uint32_t entryKey = 0;
  std::string gamename;
  protocol::Bytes statString;  // encoded, as sent
  std::uint32_t mapGameType = 0;
  std::uint16_t port = 0;
};

// Whether a datagram is one whole W3GS_GAMEINFO: its header, packet id and length field agree.
bool IsGameInfo(std::span<const std::uint8_t> datagram);

// Reads a datagram by position; header and packet id are not checked. None when the datagram
// is too short at one of the three length tests.
std::optional<LanGame> ParseLanGame(std::span<const std::uint8_t> datagram);

}  // namespace quorvane::lan
