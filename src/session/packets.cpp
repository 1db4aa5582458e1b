// The frames the session proxy builds.
#include "session/packets.h"

namespace quorvane::session {
namespace {

using protocol::Append;
using protocol::littleEndianUint32;

Bytes Frame(std::uint8_t family, std::uint8_t id) { return Bytes{family, id, 0, 0}; }

Bytes Finish(Bytes frame) {
  protocol::WriteUint16At(frame, 2, static_cast<std::uint16_t>(frame.size()));
  return frame;
}

}  // namespace

Bytes LeaveGamePacket() {
  Bytes p = Frame(0xF7, w3gs::kLeaveGame);
  Append(p, littleEndianUint32(kPlayerLeaveGproxy));
  return Finish(std::move(p));
}

Bytes GpsInitPacket() {
  Bytes p = Frame(0xF8, gps::kInit);
  Append(p, littleEndianUint32(1));
  return Finish(std::move(p));
}

Bytes GpsReconnectPacket(std::uint8_t pid, std::uint32_t key, std::uint32_t received) {
  Bytes p = Frame(0xF8, gps::kReconnect);
  p.push_back(pid);
  Append(p, littleEndianUint32(key));
  Append(p, littleEndianUint32(received));
  return Finish(std::move(p));
}

Bytes GpsAckPacket(std::uint32_t received) {
  Bytes p = Frame(0xF8, gps::kAck);
  Append(p, littleEndianUint32(received));
  return Finish(std::move(p));
}

Bytes StopLagPacket(std::uint8_t pid) {
  Bytes p = Frame(0xF7, w3gs::kStopLag);
  p.push_back(pid);
  Append(p, littleEndianUint32(kLagTimeMs));
  return Finish(std::move(p));
}

Bytes StartLagPacket(const std::vector<std::uint8_t>& pids) {
  Bytes p = Frame(0xF7, w3gs::kStartLag);
  p.push_back(static_cast<std::uint8_t>(pids.size()));
  for (std::uint8_t pid : pids) {
    p.push_back(pid);
    Append(p, littleEndianUint32(kLagTimeMs));
  }
  return Finish(std::move(p));
}

Bytes ChatFromHostPacket(std::uint8_t pid, bool inGame, std::string_view text) {
  Bytes p = Frame(0xF7, w3gs::kChatFromHost);
  Append(p, Bytes{1, pid, pid, static_cast<std::uint8_t>(inGame ? 0x20 : 0x10)});
  if (inGame) Append(p, littleEndianUint32(0));
  Append(p, text);
  p.push_back(0);
  return Finish(std::move(p));
}

}  // namespace quorvane::session
