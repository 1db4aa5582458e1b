// Fuzzes what quorvane-lan reads from others: LAN datagrams (advertisements, withdrawals) and the
// frames a game host sends to a joined player.
#include "demo/lan_screen.h"
#include "testkit/lobby_packets.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  using namespace quorvane;
  auto bytes = std::span(data, size);
  (void)demo::ReadLanScreenGame(bytes.first(std::min<size_t>(size, 2048)));
  (void)demo::ReadDecreateGame(bytes);
  (void)testkit::ReadRejectJoin(bytes);
  (void)testkit::ReadSlotInfoJoin(bytes);
  (void)testkit::ReadPlayerInfo(bytes);
  (void)testkit::ReadHostChat(bytes);
  (void)testkit::ReadPing(bytes);
  (void)testkit::ReadMapCheck(bytes);
  (void)testkit::ReadNumberedAction(bytes);
  (void)testkit::ReadReqJoin(bytes);
  (void)testkit::ReadKeepAlive(bytes);
  (void)testkit::ReadMapSize(bytes);
  return 0;
}
