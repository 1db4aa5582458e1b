// The W3GS frames of a game lobby and a game, as a game host and a game client exchange them:
// builders for both sides and readers of what each side receives. A reader gives none for a
// frame that is not whole or not of its kind.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "net/ipv4.h"
#include "protocol/bytes.h"
#include "protocol/w3gs_messages.h"

namespace quorvane::simnet {

using protocol::Bytes;
using Frame = std::span<const std::uint8_t>;

struct JoinRequest {
  std::uint32_t hostCounter = 0;
  std::uint32_t entryKey = 0;
  std::uint16_t listenPort = 0;
  std::string name;
};
Bytes ReqJoinPacket(const JoinRequest& join);
std::optional<JoinRequest> ReadReqJoin(Frame frame);

// Why a host refuses a join.
using protocol::w3gs::kRejectFull;
using protocol::w3gs::kRejectStarted;
using protocol::w3gs::kRejectWrongPassword;
using protocol::w3gs::RejectJoinPacket;
std::optional<std::uint32_t> ReadRejectJoin(Frame frame);
std::string RejectReason(std::uint32_t reason);

enum class SlotStatus : std::uint8_t { kOpen = 0, kClosed = 1, kOccupied = 2 };
struct Slot {
  std::uint8_t pid = 0;
  SlotStatus status = SlotStatus::kOpen;
  bool computer = false;
  std::uint8_t team = 0;
  std::uint8_t colour = 0;
};
struct SlotTable {
  std::vector<Slot> slots;
  std::uint8_t pid = 0;  // the joining player's
};
Bytes SlotInfoJoinPacket(const SlotTable& table, Ipv4 playerAddress, std::uint16_t playerPort);
std::optional<SlotTable> ReadSlotInfoJoin(Frame frame);

struct PlayerInfo {
  std::uint8_t pid = 0;
  std::string name;
};
Bytes PlayerInfoPacket(const PlayerInfo& player);
std::optional<PlayerInfo> ReadPlayerInfo(Frame frame);

struct ChatLine {
  std::uint8_t fromPid = 0;
  std::string text;
};
Bytes HostChatPacket(std::uint8_t fromPid, std::uint8_t toPid, bool inGame,
                     const std::string& text);
std::optional<ChatLine> ReadHostChat(Frame frame);

Bytes PingFromHostPacket(std::uint32_t tick);
Bytes PongToHostPacket(std::uint32_t tick);
std::optional<std::uint32_t> ReadPing(Frame frame);  // the tick of a host's ping

Bytes MapCheckPacket(const std::string& mapPath, std::uint32_t mapSize);
std::optional<std::uint32_t> ReadMapCheck(Frame frame);  // the map's size
Bytes MapSizePacket(std::uint32_t mapSize);
std::optional<std::uint32_t> ReadMapSize(Frame frame);

Bytes CountdownStartPacket();
Bytes CountdownEndPacket();

// A game turn carrying one action of `pid` whose data is `sequence`: a client can tell a lost or
// doubled turn by its number.
// A turn as a real host sends it, with its checksum: one action of `pid`, a map trigger chat event
// (0x60) whose first field carries the turn's number, so that a client can tell a lost or
// doubled turn.
Bytes NumberedActionPacket(std::uint16_t sendInterval, std::uint8_t pid, std::uint32_t sequence);
// The number of such a turn; none for any other frame, or for one whose checksum is wrong.
std::optional<std::uint32_t> ReadNumberedAction(Frame frame);
// The client's answer to every turn; the demo's clients put the turn's number in the checksum.
Bytes KeepAlivePacket(std::uint32_t checksum);
std::optional<std::uint32_t> ReadKeepAlive(Frame frame);

// The reason a player leaves with.
inline constexpr std::uint32_t kLeaveLobby = 0x07;
inline constexpr std::uint32_t kLeaveLost = 0x01;
Bytes PlayerLeavePacket(std::uint32_t reason);

bool IsW3gs(Frame frame, std::uint8_t id);

}  // namespace quorvane::simnet
