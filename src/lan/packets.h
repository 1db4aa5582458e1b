// The LAN datagrams the advertiser builds besides the rewritten W3GS_GAMEINFO.
#pragma once

#include <cstdint>

#include "protocol/bytes.h"

namespace quorvane::lan {

// W3GS_DECREATEGAME: withdraws the game advertised under `uid`.
protocol::Bytes DecreateGamePacket(std::uint32_t uid);
// W3GS_SEARCHGAME for product "PX3W" and `war3Version`.
protocol::Bytes SearchGamePacket(std::uint32_t war3Version);

}  // namespace quorvane::lan
