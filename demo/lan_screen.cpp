// Reading LAN advertisements as the game's LAN screen does.
#include "demo/lan_screen.h"

#include "lan/game_info.h"
#include "lan/lan_game.h"
#include "protocol/byte_reader.h"
#include "protocol/frame.h"
#include "protocol/packet_ids.h"
#include "protocol/stat_string.h"

namespace quorvane::demo {
namespace {

// The decoded stat string: 13 bytes of settings, then the map's path and the host's name.
void ReadStatString(std::span<const std::uint8_t> encoded, LanScreenGame& game) {
  protocol::Bytes decoded = protocol::DecodeStatString(encoded);
  protocol::ByteReader r(decoded);
  r.Take(13);
  std::string path = protocol::WithoutLast(r.TakeText());
  game.host = protocol::WithoutLast(r.TakeText());
  size_t slash = path.rfind('\\');
  game.map = slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::optional<LanScreenGame> ReadLanScreenGame(std::span<const std::uint8_t> datagram) {
  if (!lan::IsGameInfo(datagram)) return std::nullopt;
  protocol::ByteReader r(datagram);
  r.Take(protocol::kHeaderSize + 4);  // header, product
  LanScreenGame game;
  auto version = r.Uint32();
  auto hostCounter = r.Uint32();
  auto entryKey = r.Uint32();
  game.name = protocol::WithoutLast(r.TakeText());
  r.Take(1);  // the empty password
  auto stat = r.TakeText();
  ReadStatString(stat.empty() ? stat : stat.first(stat.size() - 1), game);
  auto slotsTotal = r.Uint32();
  r.Take(8);  // game type, a field that is 1
  auto slotsOpen = r.Uint32();
  r.Take(4);  // time since creation
  auto port = r.Uint16();
  if (!version || !hostCounter || !entryKey || !slotsTotal || !slotsOpen || !port) {
    return std::nullopt;
  }
  game.version = *version;
  game.hostCounter = *hostCounter;
  game.entryKey = *entryKey;
  game.slotsTotal = *slotsTotal;
  game.slotsOpen = *slotsOpen;
  game.port = *port;
  return game;
}

std::optional<std::uint32_t> ReadDecreateGame(std::span<const std::uint8_t> datagram) {
  if (datagram.size() != 8 || datagram[0] != protocol::kW3gs ||
      datagram[1] != protocol::w3gs::kDecreateGame) {
    return std::nullopt;
  }
  return protocol::ReadUint32At(datagram, 4);
}

}  // namespace quorvane::demo
