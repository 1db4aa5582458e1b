// Writing and reading the GProxy++ messages. Every one is a few bytes of fixed size, so
// finishing one cannot fail.
#include "protocol/gproxy_messages.h"

#include <algorithm>

#include "protocol/byte_reader.h"
#include "protocol/frame.h"
#include "protocol/frame_builder.h"

namespace quorvane::protocol::gps {
namespace {

// Message::kSize only reserves the space; the length field comes from the bytes actually added, so
// kSize and the fields in Encode must be kept in step.
template <typename Message>
FrameBuilder Start() {
  return FrameBuilder(kGproxy, Message::kId, Message::kSize);
}

// The payload after the header, once the frame is known to be a `Message`.
template <typename Message>
std::optional<ByteReader> Payload(std::span<const std::uint8_t> frame) {
  // Matching the exact length here is what lets the Decode functions dereference their reads
  // untested. For InitAnswer, 12 bytes less the 4 of the header leave exactly 2 + 1 + 4 + 1.
  if (!Is<Message>(frame)) return std::nullopt;
  return ByteReader(frame.subspan(kHeaderSize));
}

// Needs at least one byte left, because it indexes the taken span directly; Payload's length check
// guarantees that for the callers below.
std::uint8_t Byte(ByteReader& r) { return r.Take(1)[0]; }

}  // namespace

Bytes Encode(const Init& m) { return Start<Init>().Uint32(m.version).Finish().value(); }

Bytes Encode(const InitAnswer& m) {
  return Start<InitAnswer>()
      .Uint16(m.reconnectPort)
      .Byte(m.playerId)
      .Uint32(m.reconnectKey)
      .Byte(m.emptyActions)
      .Finish()
      .value();
}

// The header's 4 bytes and 1 + 4 + 4 of fields make the 13 of Reconnect::kSize.
Bytes Encode(const Reconnect& m) {
  return Start<Reconnect>()
      .Byte(m.playerId)
      .Uint32(m.reconnectKey)
      .Uint32(m.received)
      .Finish()
      .value();
}

Bytes Encode(const ReconnectAnswer& m) {
  return Start<ReconnectAnswer>().Uint32(m.received).Finish().value();
}

Bytes Encode(const Ack& m) { return Start<Ack>().Uint32(m.received).Finish().value(); }

void AppendAck(Bytes& out, std::uint32_t received) {
  // Growing may move the storage, so the write position is worked out only afterwards. With 10
  // bytes already in the buffer, it grows to 18 and the ack starts at offset 10.
  out.resize(out.size() + Ack::kSize);
  WriteAck(out.data() + out.size() - Ack::kSize, received);
}

Bytes Encode(const Reject& m) { return Start<Reject>().Uint32(m.reason).Finish().value(); }

// The header declares Decode without a body, so a new message type needs its own specialization
// here.
template <>
std::optional<Init> Decode<Init>(std::span<const std::uint8_t> frame) {
  auto r = Payload<Init>(frame);
  if (!r) return std::nullopt;
  return Init{*r->Uint32()};
}

template <>
std::optional<InitAnswer> Decode<InitAnswer>(std::span<const std::uint8_t> frame) {
  // Init and InitAnswer share an id, and only their lengths, 8 and 12, tell them apart.
  auto r = Payload<InitAnswer>(frame);
  if (!r) return std::nullopt;
  InitAnswer m;
  // Each read moves the reader on, so these statements must keep the order in which Encode writes
  // the fields.
  m.reconnectPort = *r->Uint16();
  m.playerId = Byte(*r);
  m.reconnectKey = *r->Uint32();
  m.emptyActions = Byte(*r);
  return m;
}

template <>
std::optional<Reconnect> Decode<Reconnect>(std::span<const std::uint8_t> frame) {
  auto r = Payload<Reconnect>(frame);
  if (!r) return std::nullopt;
  Reconnect m;
  m.playerId = Byte(*r);
  m.reconnectKey = *r->Uint32();
  m.received = *r->Uint32();
  return m;
}

template <>
std::optional<ReconnectAnswer> Decode<ReconnectAnswer>(std::span<const std::uint8_t> frame) {
  auto r = Payload<ReconnectAnswer>(frame);
  if (!r) return std::nullopt;
  return ReconnectAnswer{*r->Uint32()};
}

template <>
std::optional<Ack> Decode<Ack>(std::span<const std::uint8_t> frame) {
  // An Ack has the same layout and length as a ReconnectAnswer; the id alone separates them.
  auto r = Payload<Ack>(frame);
  if (!r) return std::nullopt;
  return Ack{*r->Uint32()};
}

template <>
std::optional<Reject> Decode<Reject>(std::span<const std::uint8_t> frame) {
  auto r = Payload<Reject>(frame);
  if (!r) return std::nullopt;
  // The reason is passed on as received, even if it is none of the named ones.
  return Reject{*r->Uint32()};
}

}  // namespace quorvane::protocol::gps
