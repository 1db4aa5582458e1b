// Fuzzes what quorvane-lan reads from others: LAN datagrams (advertisements, withdrawals) and the
// frames a game host sends to a joined player.
#include "demo/lan_screen.h"
#include "simnet/lobby_packets.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  using namespace quorvane;
  auto bytes = std::span(data, size);
  (void)demo::ReadLanScreenGame(bytes.first(std::min<size_t>(size, 2048)));
  (void)demo::ReadDecreateGame(bytes);
  (void)simnet::ReadRejectJoin(bytes);
  (void)simnet::ReadSlotInfoJoin(bytes);
  (void)simnet::ReadPlayerInfo(bytes);
  (void)simnet::ReadHostChat(bytes);
  (void)simnet::ReadPing(bytes);
  (void)simnet::ReadMapCheck(bytes);
  (void)simnet::ReadNumberedAction(bytes);
  (void)simnet::ReadReqJoin(bytes);
  (void)simnet::ReadKeepAlive(bytes);
  (void)simnet::ReadMapSize(bytes);
  return 0;
}
