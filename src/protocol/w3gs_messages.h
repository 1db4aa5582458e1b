// The W3GS messages (family 0xF7) that the relay reads from the host or writes into the local
// game: leave, lag notices, chat lines, and the player id in the slot table.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "protocol/bytes.h"
#include "protocol/packet_ids.h"

namespace quorvane::protocol::w3gs {

inline constexpr std::uint32_t kPlayerLeaveGproxy = 100;  // the leave reason the relay gives
// The host counter the join rewrite puts in joins to the network's own games, which their hosts
// look for.
inline constexpr std::uint32_t kDefaultHostCounter = 0xF0000000;
inline constexpr std::uint32_t kLagTimeMs = 60000;

// W3GS_REJECTJOIN reasons; the game tells the player it could not join.
inline constexpr std::uint32_t kRejectFull = 0x09;
inline constexpr std::uint32_t kRejectStarted = 0x0A;
inline constexpr std::uint32_t kRejectWrongPassword = 0x1B;

Bytes LeaveGamePacket(std::uint32_t reason = kPlayerLeaveGproxy);
Bytes RejectJoinPacket(std::uint32_t reason);
Bytes StopLagPacket(std::uint8_t pid);
Bytes StartLagPacket(const std::vector<std::uint8_t>& pids);
// The lobby form before the game has started, the in-game form after.
Bytes ChatFromHostPacket(std::uint8_t pid, bool inGame, std::string_view text);

// W3GS_SLOTINFOJOIN: the joining player's id, right after the slot table (uint16 length at
// offset 4, the table from offset 6); none when the frame is too short for it.
std::optional<std::uint8_t> SlotInfoJoinPlayerId(std::span<const std::uint8_t> frame);
// W3GS_START_LAG: the listed players (count at offset 4, then 5 bytes each: id, lag time); none
// when the frame is too short for its count.
std::optional<std::vector<std::uint8_t>> StartLagPlayers(std::span<const std::uint8_t> frame);
// W3GS_STOP_LAG: the player, from a frame of exactly 9 bytes.
std::optional<std::uint8_t> StopLagPlayer(std::span<const std::uint8_t> frame);

// W3GS_INCOMING_ACTION: the send interval, then, when there are actions, the checksum of the
// action data (the low 16 bits of its CRC-32) and the data: per player, the id, the length
// (uint16) and the actions.
Bytes IncomingActionPacket(std::uint16_t sendInterval, std::span<const std::uint8_t> actionData);
// Whether an INCOMING_ACTION (or INCOMING_ACTION2) frame's checksum matches its action data; a
// frame without actions has none and passes.
bool ActionChecksumValid(std::span<const std::uint8_t> frame);

// Whether `frame` is a W3GS frame with this id.
inline bool IsW3gs(std::span<const std::uint8_t> frame, std::uint8_t id) {
  return frame.size() >= 2 && frame[0] == kW3gs && frame[1] == id;
}

}  // namespace quorvane::protocol::w3gs
