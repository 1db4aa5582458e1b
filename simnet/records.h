// Builders of the network's raw game records and of LAN datagrams, for tests and demos.
#pragma once

#include <cstdint>
#include <string>

#include "net/ipv4.h"
#include "protocol/bytes.h"
#include "protocol/stat_string.h"

namespace quorvane::simnet {

using protocol::Bytes;

using protocol::EncodeStatString;

// A decoded stat string as the game writes it: 13 header bytes, the map path and its zero, the
// host name and its zero, and the zero of an empty text.
Bytes StatStringFor(const std::string& mapPath, const std::string& hostName = "host");

struct RecordSpec {
  Ipv4 address{{198, 51, 100, 7}};
  std::uint32_t product = 0x57335850;  // "PX3W" read little-endian
  std::uint32_t version = 26;
  std::uint32_t hostCounter = 0x01000002;
  std::uint32_t entryKey = 0x11223344;
  std::string name = "game";
  std::uint8_t oneByte = 0;
  Bytes encodedStat = EncodeStatString(StatStringFor("Maps\\Download\\map.w3x"));
  std::uint32_t slotsTotal = 12;
  std::uint32_t gameType = 0x09;
  std::uint32_t field = 1;
  std::uint32_t slotsOpen = 10;
  std::uint32_t uptime = 30;
  std::uint16_t port = 6113;
  std::string extra;       // free text
  bool extraEnded = true;  // whether the free text has its zero byte
};

Bytes BuildRecord(const RecordSpec& spec);

// A W3GS_GAMEINFO as a LAN host answers a search.
Bytes BuildLanGameInfo(std::uint32_t hostCounter, std::uint32_t entryKey, const std::string& name,
                       const Bytes& encodedStat, std::uint32_t gameType, std::uint16_t port);

}  // namespace quorvane::simnet
