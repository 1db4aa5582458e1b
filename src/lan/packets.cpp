// The LAN datagrams the advertiser builds.
#include "lan/packets.h"

#include <algorithm>

#include "protocol/packet_ids.h"

namespace quorvane::lan {

std::array<std::uint8_t, 8> DecreateGamePacket(std::uint32_t uid) {
  // The third and fourth bytes are the packet's length, 8, low byte first. The last four start as
  // 0 until the uid is copied in.
  std::array<std::uint8_t, 8> p{protocol::kW3gs, protocol::w3gs::kDecreateGame, 8, 0};
  auto le = protocol::LittleEndianUint32(uid);
  std::copy(le.begin(), le.end(), p.begin() + 4);
  return p;
}

std::array<std::uint8_t, 16> SearchGamePacket(std::uint32_t war3Version) {
  std::array<std::uint8_t, 16> p{
      protocol::kW3gs, protocol::w3gs::kSearchGame, 16, 0, 'P', 'X', '3', 'W'};
  // The version fills bytes 8 to 11, low byte first: 26 goes out as 1A 00 00 00.
  auto le = protocol::LittleEndianUint32(war3Version);
  std::copy(le.begin(), le.end(), p.begin() + 8);
  return p;  // the last four bytes stay 0
}

}  // namespace quorvane::lan
