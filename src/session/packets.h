// The frames the session proxy builds: GProxy++ requests, and the W3GS frames it writes into
// the local game (leave, lag notices, chat lines).
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "protocol/bytes.h"
#include "protocol/packet_ids.h"

namespace quorvane::session {

using protocol::Bytes;

namespace w3gs = protocol::w3gs;
namespace gps = protocol::gps;

inline constexpr std::uint32_t kPlayerLeaveGproxy = 100;
inline constexpr std::uint32_t kLagTimeMs = 60000;

Bytes LeaveGamePacket();
Bytes GpsInitPacket();
Bytes GpsReconnectPacket(std::uint8_t pid, std::uint32_t key, std::uint32_t received);
Bytes GpsAckPacket(std::uint32_t received);
Bytes StopLagPacket(std::uint8_t pid);
Bytes StartLagPacket(const std::vector<std::uint8_t>& pids);
// The lobby form before the game has started, the in-game form after.
Bytes ChatFromHostPacket(std::uint8_t pid, bool inGame, std::string_view text);

}  // namespace quorvane::session
