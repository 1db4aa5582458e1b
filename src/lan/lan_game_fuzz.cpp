// Fuzzes the reading of a LAN host's GAMEINFO datagram, as the announcer receives it.
#include "lan/lan_game.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  auto datagram = std::span(data, std::min<size_t>(size, 2048));  // the receive buffer's size
  if (quorvane::lan::IsGameInfo(datagram)) (void)quorvane::lan::ParseLanGame(datagram);
  (void)quorvane::lan::ParseLanGame(datagram);
  return 0;
}
