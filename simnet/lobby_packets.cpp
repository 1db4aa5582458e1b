// Lobby and game frames.
#include "simnet/lobby_packets.h"

#include "protocol/byte_reader.h"
#include "protocol/frame.h"
#include "protocol/frame_builder.h"
#include "protocol/packet_ids.h"

namespace quorvane::simnet {
namespace {

namespace w3gs = protocol::w3gs;
using protocol::ByteReader;
using protocol::FrameBuilder;

FrameBuilder W3gs(std::uint8_t id) { return FrameBuilder(protocol::kW3gs, id); }
// Unwraps the finished frame; if Finish gives no value, value() throws here, so no builder can
// return a partial frame.
Bytes Built(FrameBuilder& frame) { return frame.Finish().value(); }

// The payload of a whole frame of kind `id`.
std::optional<ByteReader> Payload(Frame frame, std::uint8_t id) {
  if (!IsW3gs(frame, id)) return std::nullopt;
  ByteReader r(frame);
  // Leaves the reader on the first payload byte, where the readers below begin.
  r.Take(protocol::kHeaderSize);
  return r;
}

// A player's address as the lobby frames carry it: family, port (big-endian), address, zeros.
void Sockaddr(FrameBuilder& b, Ipv4 address, std::uint16_t port) {
  // The port is split by hand because its high byte goes first: 6113 (0x17E1) is written as 17
  // then E1. With the family, address and zeros the block takes 16 bytes.
  b.Uint16(2).Byte(static_cast<std::uint8_t>(port >> 8)).Byte(static_cast<std::uint8_t>(port));
  b.Append(address.octets).Append(Bytes(8, 0));
}

}  // namespace

bool IsW3gs(Frame frame, std::uint8_t id) {
  // The size test comes first so that the two id bytes and the length field exist before they are
  // read. The length must match exactly: a cut frame is refused, and so is one with bytes of the
  // next frame behind it.
  return frame.size() >= protocol::kHeaderSize && frame[0] == protocol::kW3gs && frame[1] == id &&
         protocol::FrameLength(frame) == frame.size();
}

Bytes ReqJoinPacket(const JoinRequest& join) {
  FrameBuilder b = W3gs(w3gs::kReqJoin);
  // The listen port is sent twice, here and in the address block after the name; ReadReqJoin takes
  // this first one and stops after the name.
  b.Uint32(join.hostCounter).Uint32(join.entryKey).Byte(0).Uint16(join.listenPort).Uint32(0);
  b.Text(join.name).Uint32(1);
  Sockaddr(b, Ipv4::Loopback(), join.listenPort);
  return Built(b);
}

std::optional<JoinRequest> ReadReqJoin(Frame frame) {
  auto r = Payload(frame, w3gs::kReqJoin);
  if (!r) return std::nullopt;
  JoinRequest join;
  auto hostCounter = r->Uint32();
  auto entryKey = r->Uint32();
  r->Take(1);
  auto port = r->Uint16();
  r->Take(4);
  auto name = r->TakeText();
  // TakeText hands back the text with its zero byte, so a name that does not end in zero was cut
  // short and the join is refused. A lone zero passes as an empty name.
  if (!hostCounter || !entryKey || !port || name.empty() || name.back() != 0) return std::nullopt;
  return JoinRequest{*hostCounter, *entryKey, *port, protocol::WithoutLast(name)};
}

std::optional<std::uint32_t> ReadRejectJoin(Frame frame) {
  auto r = Payload(frame, w3gs::kRejectJoin);
  // None stands for two cases: a frame of another kind, and a rejection too short to hold its
  // reason.
  return r ? r->Uint32() : std::nullopt;
}

std::string RejectReason(std::uint32_t reason) {
  switch (reason) {
    case kRejectFull:
      return "the game is full";
    case kRejectStarted:
      return "the game has started";
    case kRejectWrongPassword:
      return "the join's keys are wrong";
    default:
      return "reason " + std::to_string(reason);
  }
}

Bytes SlotInfoJoinPacket(const SlotTable& table, Ipv4 playerAddress, std::uint16_t playerPort) {
  // The record's length precedes it in the frame, so the record is built first in a throwaway
  // frame whose header is dropped below. It takes 7 + 9 bytes per slot: 43 for four slots.
  FrameBuilder info(0, 0);  // the slot record alone, to learn its length
  // The count travels as one byte, so a table may hold at most 255 slots.
  info.Byte(static_cast<std::uint8_t>(table.slots.size()));
  std::uint8_t players = 0;
  for (const Slot& s : table.slots) {
    bool occupied = s.status == SlotStatus::kOccupied;
    // Only occupied slots without a computer count as players: two people, one computer and one
    // open slot give 2.
    players += occupied && !s.computer ? 1 : 0;
    // Each slot takes exactly nine bytes, which ReadSlotInfoJoin relies on; it reads back bytes 0,
    // 2, 3, 4 and 5 and passes over the rest.
    info.Byte(s.pid).Byte(occupied ? 100 : 255).Byte(static_cast<std::uint8_t>(s.status));
    info.Byte(s.computer ? 1 : 0).Byte(s.team).Byte(s.colour).Byte(0x20).Byte(1).Byte(100);
  }
  info.Uint32(0x5EED).Byte(0).Byte(players);
  Bytes record = info.Finish().value();
  FrameBuilder b = W3gs(w3gs::kSlotInfoJoin);
  b.Uint16(static_cast<std::uint16_t>(record.size() - protocol::kHeaderSize));
  b.Append(std::span(record).subspan(protocol::kHeaderSize)).Byte(table.pid);
  Sockaddr(b, playerAddress, playerPort);
  return Built(b);
}

std::optional<SlotTable> ReadSlotInfoJoin(Frame frame) {
  auto r = Payload(frame, w3gs::kSlotInfoJoin);
  if (!r) return std::nullopt;
  auto length = r->Uint16();
  // The extra byte is the joining player's pid, which follows the record; checking for it here is
  // what lets the last Take below be indexed without a test.
  if (!length || r->Remaining() < size_t{*length} + 1) return std::nullopt;
  ByteReader record(r->Take(*length));
  SlotTable table;
  auto count = record.Take(1);
  // Room for all the slots is checked once, before the loop indexes into them. With a count of 4
  // at least 36 bytes must remain; whatever follows the slots is ignored.
  if (count.empty() || record.Remaining() < size_t{count[0]} * 9) return std::nullopt;
  for (int i = 0; i < count[0]; ++i) {
    auto s = record.Take(9);
    // The status byte is cast without a range check, so a value above 2 reaches the caller as a
    // SlotStatus with no named constant.
    table.slots.push_back(Slot{s[0], static_cast<SlotStatus>(s[2]), s[3] != 0, s[4], s[5]});
  }
  table.pid = r->Take(1)[0];
  return table;
}

Bytes PlayerInfoPacket(const PlayerInfo& player) {
  FrameBuilder b = W3gs(w3gs::kPlayerInfo);
  b.Uint32(2).Byte(player.pid).Text(player.name).Byte(1).Byte(0);
  Sockaddr(b, Ipv4{}, 0);
  Sockaddr(b, Ipv4{}, 0);
  return Built(b);
}

std::optional<PlayerInfo> ReadPlayerInfo(Frame frame) {
  auto r = Payload(frame, w3gs::kPlayerInfo);
  // The test on the leading number asks only whether it is present; its value, even zero, is not
  // looked at. ReadMapCheck and ReadMapSize treat theirs the same way.
  if (!r || !r->Uint32()) return std::nullopt;
  auto pid = r->Take(1);
  auto name = r->TakeText();
  if (pid.empty() || name.empty() || name.back() != 0) return std::nullopt;
  return PlayerInfo{pid[0], protocol::WithoutLast(name)};
}

Bytes HostChatPacket(std::uint8_t fromPid, std::uint8_t toPid, bool inGame,
                     const std::string& text) {
  FrameBuilder b = W3gs(w3gs::kChatFromHost);
  // The line names one recipient, hence the count of 1 before toPid. The flag tells the reader
  // whether four more bytes come before the text: 0x20 has them, 0x10 does not.
  b.Byte(1).Byte(toPid).Byte(fromPid).Byte(inGame ? 0x20 : 0x10);
  if (inGame) b.Uint32(0);
  return Built(b.Text(text));
}

std::optional<ChatLine> ReadHostChat(Frame frame) {
  auto r = Payload(frame, w3gs::kChatFromHost);
  if (!r) return std::nullopt;
  auto count = r->Take(1);
  if (count.empty()) return std::nullopt;
  // Recipients are skipped by their count, so a line addressed to several players is read as well
  // as one to a single player.
  r->Take(count[0]);
  auto head = r->Take(2);  // from, flag
  if (head.size() < 2) return std::nullopt;
  // Without this skip, the zeros that HostChatPacket writes before an in-game text would be taken
  // for the text itself, and the line would come out empty.
  if (head[1] == 0x20) r->Take(4);
  auto text = r->TakeText();
  if (text.empty() || text.back() != 0) return std::nullopt;
  return ChatLine{head[0], protocol::WithoutLast(text)};
}

Bytes PingFromHostPacket(std::uint32_t tick) {
  return Built(W3gs(w3gs::kPingFromHost).Uint32(tick));
}
Bytes PongToHostPacket(std::uint32_t tick) { return Built(W3gs(w3gs::kPongToHost).Uint32(tick)); }

std::optional<std::uint32_t> ReadPing(Frame frame) {
  auto r = Payload(frame, w3gs::kPingFromHost);
  return r ? r->Uint32() : std::nullopt;
}

Bytes MapCheckPacket(const std::string& mapPath, std::uint32_t mapSize) {
  FrameBuilder b = W3gs(w3gs::kMapCheck);
  b.Uint32(1).Text(mapPath).Uint32(mapSize).Uint32(0).Uint32(0).Append(Bytes(20, 0));
  return Built(b);
}

std::optional<std::uint32_t> ReadMapCheck(Frame frame) {
  auto r = Payload(frame, w3gs::kMapCheck);
  if (!r || !r->Uint32()) return std::nullopt;
  auto path = r->TakeText();
  if (path.empty() || path.back() != 0) return std::nullopt;
  return r->Uint32();
}

Bytes MapSizePacket(std::uint32_t mapSize) {
  return Built(W3gs(w3gs::kMapSize).Uint32(1).Byte(1).Uint32(mapSize));
}

std::optional<std::uint32_t> ReadMapSize(Frame frame) {
  auto r = Payload(frame, w3gs::kMapSize);
  if (!r || !r->Uint32() || r->Take(1).empty()) return std::nullopt;
  return r->Uint32();
}

Bytes CountdownStartPacket() { return W3gs(w3gs::kCountdownStart).Finish().value(); }
Bytes CountdownEndPacket() { return W3gs(w3gs::kCountdownEnd).Finish().value(); }

namespace {
constexpr std::uint8_t kTriggerChatEvent = 0x60;  // uint32, uint32, the chat text
// The event id, its two numbers and the zero of an empty text: 10 bytes. Builder and reader share
// this size, so a change to the event's layout must change it too.
constexpr std::uint16_t kTriggerChatSize = 1 + 4 + 4 + 1;
}  // namespace

Bytes NumberedActionPacket(std::uint16_t sendInterval, std::uint8_t pid, std::uint32_t sequence) {
  // The action block is 13 bytes: pid, the size 10 in two bytes, then the 10 bytes of the event.
  Bytes actions{pid};
  protocol::Append(actions, protocol::LittleEndianUint16(kTriggerChatSize));
  actions.push_back(kTriggerChatEvent);
  protocol::Append(actions, protocol::LittleEndianUint32(sequence));
  protocol::Append(actions, protocol::LittleEndianUint32(0));
  actions.push_back(0);  // an empty chat text
  return w3gs::IncomingActionPacket(sendInterval, actions);
}

std::optional<std::uint32_t> ReadNumberedAction(Frame frame) {
  auto r = Payload(frame, w3gs::kIncomingAction);
  // Interval, checksum, pid with action size, and the event: exactly 17 bytes. A turn with no
  // action or with more than one is therefore not a numbered turn, and the reads below cannot run
  // short.
  if (!r || r->Remaining() != 2 + 2 + 3 + kTriggerChatSize) return std::nullopt;
  if (!w3gs::ActionChecksumValid(frame)) return std::nullopt;
  // Passes the interval (2), the checksum (2) and the pid (1), to stand on the action's size.
  r->Take(5);
  if (r->Uint16() != kTriggerChatSize || r->Take(1)[0] != kTriggerChatEvent) return std::nullopt;
  return r->Uint32();
}

Bytes KeepAlivePacket(std::uint32_t checksum) {
  return Built(W3gs(w3gs::kOutgoingKeepAlive).Byte(0).Uint32(checksum));
}

std::optional<std::uint32_t> ReadKeepAlive(Frame frame) {
  auto r = Payload(frame, w3gs::kOutgoingKeepAlive);
  // The byte ahead of the checksum must be there, but its value is not checked.
  if (!r || r->Take(1).empty()) return std::nullopt;
  return r->Uint32();
}

Bytes PlayerLeavePacket(std::uint32_t reason) {
  return Built(W3gs(w3gs::kLeaveGame).Uint32(reason));
}

}  // namespace quorvane::simnet
