// Game records: the decoded form of one raw record of the game lists, the rewritten
// W3GS_GAMEINFO that advertises it on the LAN, and the small operations on records.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <variant>

#include "net/ipv4.h"
#include "protocol/bytes.h"
#include "protocol/raw_game.h"
#include "tables/server_tables.h"

namespace quorvane::lan {

using protocol::Bytes;
using protocol::RawGame;

// One decoded game. Never changed once made.
struct GameInfo {
  std::string gamename;
  std::uint32_t uid = 0;
  Ipv4 remoteAddr;
  int remotePort = 0;
  std::uint32_t hostCounter = 0;
  bool useSessionKey = false;
  bool keepHostCounter = false;
  Bytes bytes;  // the rewritten W3GS_GAMEINFO, ready to send
  std::chrono::steady_clock::time_point time;
  std::int64_t slotsTaken = 0;
  std::int64_t slotsTotal = 0;
  std::string map;
  std::string extra;
};

// The game the user chose to show alone.
struct Filter {
  std::string gamename;
  Ipv4 remoteAddr;
};

bool Match(const Filter& filter, const GameInfo& game);

// Where to connect for `game`, after the IPRewrite table.
struct Endpoint {
  Ipv4 address;
  int port = 0;
};
Endpoint Remote(const GameInfo& game, const tables::AddressTable& ipRewrite);

// The outcome of decoding one record. A rejection is silent; a fault is reported by the caller.
struct Rejected {};
struct DecodeFault {
  std::string description;
};
using DecodeResult = std::variant<GameInfo, Rejected, DecodeFault>;

// Decodes `raw` into a record with everything but `time` and the two join flags, rewriting the
// advertisement for `uid`, `serverPort` and `war3Version`. Bounds-checked at every step.
DecodeResult DecodeRecord(const RawGame& raw, std::uint32_t uid, int serverPort,
                          std::uint32_t war3Version);

}  // namespace quorvane::lan
