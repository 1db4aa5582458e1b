// The GProxy++ messages (family 0xF8), as both ends write and read them: each with its fields
// named, its id and its exact length. A frame of the right id but another length is not the
// message: Decode gives none for it.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "protocol/bytes.h"
#include "protocol/packet_ids.h"

namespace quorvane::protocol::gps {

// Proxy → host: the offer of disconnect protection.
struct Init {
  static constexpr std::uint8_t kId = kInit;
  static constexpr size_t kSize = 8;
  std::uint32_t version = 1;
};

// Host → proxy: the answer to the offer.
struct InitAnswer {
  static constexpr std::uint8_t kId = kInit;
  static constexpr size_t kSize = 12;
  std::uint16_t reconnectPort = 0;
  std::uint8_t playerId = 0;
  std::uint32_t reconnectKey = 0;
  std::uint8_t emptyActions = 0;
};

// Proxy → host, first on a new link: who comes back, and what it has received.
struct Reconnect {
  static constexpr std::uint8_t kId = kReconnect;
  static constexpr size_t kSize = 13;
  std::uint8_t playerId = 0;
  std::uint32_t reconnectKey = 0;
  std::uint32_t received = 0;  // W3GS frames from the host, low 32 bits
};

// Host → proxy: the reconnection is accepted; what the host has received from the player.
struct ReconnectAnswer {
  static constexpr std::uint8_t kId = kReconnect;
  static constexpr size_t kSize = 8;
  std::uint32_t received = 0;
};

// Either way: how many frames the sender has received from the other side.
struct Ack {
  static constexpr std::uint8_t kId = kAck;
  static constexpr size_t kSize = 8;
  std::uint32_t received = 0;
};

// Host → proxy: the reconnection is refused, for good.
struct Reject {
  static constexpr std::uint8_t kId = gps::kReject;
  static constexpr size_t kSize = 8;
  std::uint32_t reason = 0;
};

Bytes Encode(const Init& m);
Bytes Encode(const InitAnswer& m);
Bytes Encode(const Reconnect& m);
Bytes Encode(const ReconnectAnswer& m);
Bytes Encode(const Ack& m);
// Encode(Ack{received}) written at `at` (Ack::kSize bytes there), or appended to `out`,
// allocating nothing of its own: the relay sends one for every frame of the host's.
inline void WriteAck(std::uint8_t* at, std::uint32_t received) {
  auto count = LittleEndianUint32(received);
  const std::array<std::uint8_t, Ack::kSize> ack{kGproxy,  Ack::kId, Ack::kSize, 0,
                                                 count[0], count[1], count[2],   count[3]};
  std::copy(ack.begin(), ack.end(), at);
}
void AppendAck(Bytes& out, std::uint32_t received);
Bytes Encode(const Reject& m);

// The message in `frame`, or none when the frame is not one (family, id, length).
template <typename Message>
std::optional<Message> Decode(std::span<const std::uint8_t> frame);

// Whether `frame` has the message's family, id and length.
template <typename Message>
bool Is(std::span<const std::uint8_t> frame) {
  return frame.size() == Message::kSize && frame[0] == kGproxy && frame[1] == Message::kId;
}

}  // namespace quorvane::protocol::gps
