// The packet ids of the two frame families the program speaks: W3GS (family 0xF7), the game's
// own, and GProxy++ (family 0xF8), the disconnect protection's.
#pragma once

#include <cstdint>

namespace quorvane::protocol {

inline constexpr std::uint8_t kW3gs = 0xF7;
inline constexpr std::uint8_t kGproxy = 0xF8;

namespace w3gs {
inline constexpr std::uint8_t kPingFromHost = 0x01;
inline constexpr std::uint8_t kSlotInfoJoin = 0x04;
inline constexpr std::uint8_t kRejectJoin = 0x05;
inline constexpr std::uint8_t kPlayerInfo = 0x06;
inline constexpr std::uint8_t kSlotInfo = 0x09;
inline constexpr std::uint8_t kCountdownStart = 0x0A;
inline constexpr std::uint8_t kCountdownEnd = 0x0B;
inline constexpr std::uint8_t kIncomingAction = 0x0C;
inline constexpr std::uint8_t kChatFromHost = 0x0F;
inline constexpr std::uint8_t kStartLag = 0x10;
inline constexpr std::uint8_t kStopLag = 0x11;
inline constexpr std::uint8_t kReqJoin = 0x1E;
inline constexpr std::uint8_t kLeaveGame = 0x21;
inline constexpr std::uint8_t kGameLoadedSelf = 0x23;
inline constexpr std::uint8_t kOutgoingAction = 0x26;
inline constexpr std::uint8_t kOutgoingKeepAlive = 0x27;
inline constexpr std::uint8_t kChatToHost = 0x28;
inline constexpr std::uint8_t kSearchGame = 0x2F;
inline constexpr std::uint8_t kGameInfo = 0x30;
inline constexpr std::uint8_t kDecreateGame = 0x33;
inline constexpr std::uint8_t kMapCheck = 0x3D;
inline constexpr std::uint8_t kMapSize = 0x42;
inline constexpr std::uint8_t kPongToHost = 0x46;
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

}  // namespace quorvane::protocol
