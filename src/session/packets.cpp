// The frames the session proxy builds. Each is far below the longest frame a length field can
// say (a chat line is the program's own text), so finishing one cannot fail.
#include "session/packets.h"

#include "protocol/frame_builder.h"

namespace quorvane::session {
namespace {

using protocol::FrameBuilder;

FrameBuilder W3gs(std::uint8_t id) { return FrameBuilder(protocol::kW3gs, id); }
FrameBuilder Gps(std::uint8_t id) { return FrameBuilder(protocol::kGproxy, id); }
Bytes Built(FrameBuilder& frame) { return frame.Finish().value(); }

}  // namespace

Bytes LeaveGamePacket() { return Built(W3gs(w3gs::kLeaveGame).Uint32(kPlayerLeaveGproxy)); }

Bytes GpsInitPacket() { return Built(Gps(gps::kInit).Uint32(1)); }

Bytes GpsReconnectPacket(std::uint8_t pid, std::uint32_t key, std::uint32_t received) {
  return Built(Gps(gps::kReconnect).Byte(pid).Uint32(key).Uint32(received));
}

Bytes GpsAckPacket(std::uint32_t received) { return Built(Gps(gps::kAck).Uint32(received)); }

Bytes StopLagPacket(std::uint8_t pid) {
  return Built(W3gs(w3gs::kStopLag).Byte(pid).Uint32(kLagTimeMs));
}

Bytes StartLagPacket(const std::vector<std::uint8_t>& pids) {
  FrameBuilder p = W3gs(w3gs::kStartLag);
  p.Byte(static_cast<std::uint8_t>(pids.size()));
  for (std::uint8_t pid : pids) p.Byte(pid).Uint32(kLagTimeMs);
  return Built(p);
}

Bytes ChatFromHostPacket(std::uint8_t pid, bool inGame, std::string_view text) {
  FrameBuilder p = W3gs(w3gs::kChatFromHost);
  p.Byte(1).Byte(pid).Byte(pid).Byte(inGame ? 0x20 : 0x10);
  if (inGame) p.Uint32(0);
  return Built(p.Text(text));
}

}  // namespace quorvane::session
