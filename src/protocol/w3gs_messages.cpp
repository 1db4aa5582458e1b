// The W3GS messages of the relay. Each built one is far below the longest frame a length field
// can say (a chat line is the program's own text), so finishing one cannot fail.
#include "protocol/w3gs_messages.h"

#include "protocol/crc32.h"
#include "protocol/frame_builder.h"

namespace quorvane::protocol::w3gs {
namespace {

FrameBuilder W3gs(std::uint8_t id) { return FrameBuilder(kW3gs, id); }
Bytes Built(FrameBuilder& frame) { return frame.Finish().value(); }

}  // namespace

Bytes LeaveGamePacket(std::uint32_t reason) { return Built(W3gs(kLeaveGame).Uint32(reason)); }

Bytes RejectJoinPacket(std::uint32_t reason) { return Built(W3gs(kRejectJoin).Uint32(reason)); }

Bytes IncomingActionPacket(std::uint16_t sendInterval, std::span<const std::uint8_t> actionData) {
  FrameBuilder p = W3gs(kIncomingAction);
  p.Uint16(sendInterval);
  if (!actionData.empty()) {
    p.Uint16(static_cast<std::uint16_t>(Crc32(actionData))).Append(actionData);
  }
  return p.Finish().value();  // a turn's actions fit a frame: the caller keeps them short
}

bool ActionChecksumValid(std::span<const std::uint8_t> frame) {
  if (frame.size() <= 6) return frame.size() == 6;  // the interval alone: no actions
  auto checksum = ReadUint16At(frame, 6);
  return frame.size() >= 8 && checksum == static_cast<std::uint16_t>(Crc32(frame.subspan(8)));
}

Bytes StopLagPacket(std::uint8_t pid) { return Built(W3gs(kStopLag).Byte(pid).Uint32(kLagTimeMs)); }

Bytes StartLagPacket(const std::vector<std::uint8_t>& pids) {
  FrameBuilder p = W3gs(kStartLag);
  p.Byte(static_cast<std::uint8_t>(pids.size()));
  for (std::uint8_t pid : pids) p.Byte(pid).Uint32(kLagTimeMs);
  return Built(p);
}

Bytes ChatFromHostPacket(std::uint8_t pid, bool inGame, std::string_view text) {
  FrameBuilder p = W3gs(kChatFromHost);
  p.Byte(1).Byte(pid).Byte(pid).Byte(inGame ? 0x20 : 0x10);
  if (inGame) p.Uint32(0);
  return Built(p.Text(text));
}

std::optional<std::uint8_t> SlotInfoJoinPlayerId(std::span<const std::uint8_t> frame) {
  auto n = ReadUint16At(frame, 4);
  if (!n || frame.size() < 7 + size_t{*n}) return std::nullopt;
  return frame[6 + size_t{*n}];
}

std::optional<std::vector<std::uint8_t>> StartLagPlayers(std::span<const std::uint8_t> frame) {
  if (frame.size() < 5) return std::nullopt;
  size_t k = frame[4];
  if (frame.size() < 5 + 5 * k) return std::nullopt;
  std::vector<std::uint8_t> players;
  for (size_t i = 0; i < k; ++i) players.push_back(frame[5 + 5 * i]);
  return players;
}

std::optional<std::uint8_t> StopLagPlayer(std::span<const std::uint8_t> frame) {
  if (frame.size() != 9) return std::nullopt;
  return frame[4];
}

}  // namespace quorvane::protocol::w3gs
