// Reading LAN advertisements as the game's LAN screen does.
#include "demo/lan_screen.h"

#include "lan/game_info.h"
#include "lan/lan_game.h"
#include "protocol/byte_reader.h"
#include "protocol/frame.h"
#include "protocol/game_info_message.h"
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
  // Only the part after the last backslash is kept: "Maps\Download\Dota.w3x" has it at index 13,
  // so the map becomes "Dota.w3x". A path without a backslash is kept whole.
  size_t slash = path.rfind('\\');
  game.map = slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::optional<LanScreenGame> ReadLanScreenGame(std::span<const std::uint8_t> datagram) {
  if (!lan::IsGameInfo(datagram)) return std::nullopt;
  auto info = protocol::w3gs::ReadGameInfo(datagram);
  // Each of these optionals is dereferenced below, so one missing field turns the whole datagram
  // down. A datagram cut short therefore gives no game rather than one with zeros in it.
  if (!info.version || !info.hostCounter || !info.entryKey || !info.slotsTotal || !info.slotsOpen ||
      !info.port) {
    return std::nullopt;
  }
  LanScreenGame game;
  game.name = std::move(info.name);
  ReadStatString(info.statString, game);
  game.version = *info.version;
  game.hostCounter = *info.hostCounter;
  game.entryKey = *info.entryKey;
  game.slotsTotal = *info.slotsTotal;
  game.slotsOpen = *info.slotsOpen;
  game.port = *info.port;
  return game;
}

std::optional<std::uint32_t> ReadDecreateGame(std::span<const std::uint8_t> datagram) {
  // The size is tested first, so the two index reads and the four-byte read at offset 4 stay in
  // bounds. Exactly 8 bytes pass: a 4-byte header and the UID; longer datagrams are refused too.
  if (datagram.size() != 8 || datagram[0] != protocol::kW3gs ||
      datagram[1] != protocol::w3gs::kDecreateGame) {
    return std::nullopt;
  }
  return protocol::ReadUint32At(datagram, 4);
}

}  // namespace quorvane::demo
