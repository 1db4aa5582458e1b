// Reading a LAN host's W3GS_GAMEINFO.
#include "lan/lan_game.h"

#include "protocol/frame.h"
#include "protocol/game_info_message.h"
#include "protocol/packet_ids.h"

namespace quorvane::lan {
bool IsGameInfo(std::span<const std::uint8_t> datagram) {
  // The size test comes first because the index reads and the length field need those bytes. A
  // datagram cut short or with bytes after the frame fails the last comparison.
  return datagram.size() >= protocol::kHeaderSize && datagram[0] == protocol::kW3gs &&
         datagram[1] == protocol::w3gs::kGameInfo &&
         protocol::FrameLength(datagram) == datagram.size();
}

std::optional<LanGame> ParseLanGame(std::span<const std::uint8_t> datagram) {
  auto info = protocol::w3gs::ReadGameInfo(datagram);
  // One missing number refuses the whole datagram, so the dereferences below always find a value.
  // The two texts have no test of their own here.
  if (!info.hostCounter || !info.entryKey || !info.gameType || !info.port) return std::nullopt;
  LanGame game;
  game.hostCounter = *info.hostCounter;
  game.entryKey = *info.entryKey;
  game.gamename = std::move(info.name);
  game.statString = std::move(info.statString);
  game.mapGameType = *info.gameType;
  game.port = *info.port;
  return game;
}

}  // namespace quorvane::lan
