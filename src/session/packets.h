// The frames the session proxy builds: GProxy++ requests, and the W3GS frames it writes into
// the local game (leave, lag notices, chat lines).
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "protocol/bytes.h"

namespace quorvane::session {

using protocol::Bytes;

namespace w3gs {
inline constexpr std::uint8_t kSlotInfoJoin = 0x04;
inline constexpr std::uint8_t kCountdownEnd = 0x0B;
inline constexpr std::uint8_t kIncomingAction = 0x0C;
inline constexpr std::uint8_t kChatFromHost = 0x0F;
inline constexpr std::uint8_t kStartLag = 0x10;
inline constexpr std::uint8_t kStopLag = 0x11;
inline constexpr std::uint8_t kReqJoin = 0x1E;
inline constexpr std::uint8_t kLeaveGame = 0x21;
inline constexpr std::uint8_t kIncomingAction2 = 0x48;
}  // namespace w3gs

namespace gps {
inline constexpr std::uint8_t kInit = 0x01;
inline constexpr std::uint8_t kReconnect = 0x02;
inline constexpr std::uint8_t kAck = 0x03;
inline constexpr std::uint8_t kReject = 0x04;  // a refused reconnection; uint32 reason
inline constexpr std::uint32_t kRejectInvalid = 1;
inline constexpr std::uint32_t kRejectNotFound = 2;
}  // namespace gps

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
