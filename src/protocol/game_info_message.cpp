// Reading and writing W3GS_GAMEINFO.
#include "protocol/game_info_message.h"

#include "protocol/byte_reader.h"
#include "protocol/frame.h"
#include "protocol/frame_builder.h"
#include "protocol/packet_ids.h"

namespace quorvane::protocol::w3gs {

GameInfo ReadGameInfo(std::span<const std::uint8_t> frame) {
  ByteReader r(frame);
  // Once a number does not fit, the frame has ended for every field after it.
  bool ended = false;
  // The flag latches: after one failed read the reader is not asked for a number again, so a
  // shorter or later field cannot pick up leftover bytes.
  auto number = [&]() -> std::optional<std::uint32_t> {
    auto v = ended ? std::nullopt : r.Uint32();
    ended = !v;
    return v;
  };
  r.Take(kHeaderSize);
  GameInfo g;
  // An absent product becomes 0, not the struct's default, so a cut frame does not pass for one
  // that named the product.
  g.product = number().value_or(0);
  g.version = number();
  g.hostCounter = number();
  g.entryKey = number();
  g.name = WithoutLast(r.TakeText());
  auto password = r.Take(1);
  g.password = password.empty() ? 0 : password[0];
  auto stat = r.TakeText();
  // The last byte, normally the closing zero, is dropped. The test for empty keeps the end from
  // moving before the beginning.
  g.statString.assign(stat.begin(), stat.end() - (stat.empty() ? 0 : 1));
  g.slotsTotal = number();
  g.gameType = number();
  g.field = number().value_or(0);
  g.slotsOpen = number();
  g.uptime = number();
  // Without the check, a frame with 2 bytes left where the uptime belongs would have them read as
  // the port.
  if (!ended) g.port = r.Uint16();
  return g;
}

Bytes EncodeGameInfo(const GameInfo& g) {
  FrameBuilder p(kW3gs, kGameInfo);
  p.Uint32(g.product).Uint32(g.version.value_or(0));
  p.Uint32(g.hostCounter.value_or(0)).Uint32(g.entryKey.value_or(0));
  // The stat string is stored without its zero, so Byte(0) closes it.
  p.Text(g.name).Byte(g.password).Append(g.statString).Byte(0);
  for (auto v :
       {g.slotsTotal, g.gameType, std::optional<std::uint32_t>(g.field), g.slotsOpen, g.uptime}) {
    p.Uint32(v.value_or(0));
  }
  return p.Uint16(g.port.value_or(0)).Finish().value();  // the texts of a datagram are short
}

}  // namespace quorvane::protocol::w3gs
