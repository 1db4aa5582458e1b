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
inline constexpr std::uint32_t kLagTimeMs = 60000;

Bytes LeaveGamePacket(std::uint32_t reason = kPlayerLeaveGproxy);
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

// Whether `frame` is a W3GS frame with this id.
inline bool IsW3gs(std::span<const std::uint8_t> frame, std::uint8_t id) {
  return frame.size() >= 2 && frame[0] == kW3gs && frame[1] == id;
}

}  // namespace quorvane::protocol::w3gs
