// Reading a LAN host's W3GS_GAMEINFO.
#include "lan/lan_game.h"

#include "protocol/byte_reader.h"
#include "protocol/frame.h"

namespace quorvane::lan {
bool IsGameInfo(std::span<const std::uint8_t> datagram) {
  return datagram.size() >= protocol::kHeaderSize && datagram[0] == protocol::kW3gs &&
         datagram[1] == protocol::w3gs::kGameInfo &&
         protocol::FrameLength(datagram) == datagram.size();
}

std::optional<LanGame> ParseLanGame(std::span<const std::uint8_t> datagram) {
  protocol::ByteReader r(datagram);
  r.Take(12);  // header, product, game version
  LanGame game;
  auto hostCounter = r.Uint32();
  auto entryKey = r.Uint32();
  if (!hostCounter || !entryKey) return std::nullopt;
  game.hostCounter = *hostCounter;
  game.entryKey = *entryKey;
  game.gamename = protocol::WithoutLast(r.TakeText());
  r.Take(1);  // the empty password
  auto stat = r.TakeText();
  game.statString.assign(stat.begin(), stat.end() - (stat.empty() ? 0 : 1));
  r.Take(4);  // slots
  auto gameType = r.Uint32();
  if (!gameType) return std::nullopt;
  game.mapGameType = *gameType;
  r.Take(12);  // a field that is 1, open slots, time since creation
  auto port = r.Uint16();
  if (!port) return std::nullopt;
  game.port = *port;
  return game;
}

}  // namespace quorvane::lan
