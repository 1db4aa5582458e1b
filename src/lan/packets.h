// The LAN datagrams the advertiser builds besides the rewritten W3GS_GAMEINFO.
#pragma once

#include <array>
#include <cstdint>

#include "protocol/bytes.h"

namespace quorvane::lan {

// W3GS_DECREATEGAME: withdraws the game advertised under `uid`.
// Fixed-size packets are built on the stack: one goes out for every game of every cycle.
std::array<std::uint8_t, 8> DecreateGamePacket(std::uint32_t uid);
// W3GS_SEARCHGAME for product "PX3W" and `war3Version`.
std::array<std::uint8_t, 16> SearchGamePacket(std::uint32_t war3Version);

}  // namespace quorvane::lan
