// What Warcraft III's LAN screen shows of a W3GS_GAMEINFO: the game's name, map, host, slots and
// the port to join, read from a datagram that came from anyone on the LAN.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace quorvane::demo {

struct LanScreenGame {
  std::uint32_t version = 0;
  std::uint32_t hostCounter = 0;  // the advertiser puts its UID for the game here
  std::uint32_t entryKey = 0;
  std::string name;
  std::string map;  // file name, without folder
  std::string host;
  std::uint32_t slotsTotal = 0;
  std::uint32_t slotsOpen = 0;
  std::uint16_t port = 0;
};

// None for anything but a whole GAMEINFO.
std::optional<LanScreenGame> ReadLanScreenGame(std::span<const std::uint8_t> datagram);
// The UID a W3GS_DECREATEGAME withdraws, or none.
std::optional<std::uint32_t> ReadDecreateGame(std::span<const std::uint8_t> datagram);

}  // namespace quorvane::demo
