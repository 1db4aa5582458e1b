// The LAN datagrams the advertiser builds.
#include "lan/packets.h"

namespace quorvane::lan {

using protocol::Append;
using protocol::Bytes;

Bytes DecreateGamePacket(std::uint32_t uid) {
  Bytes p{0xF7, 0x33, 8, 0};
  Append(p, protocol::littleEndianUint32(uid));
  return p;
}

Bytes SearchGamePacket(std::uint32_t war3Version) {
  Bytes p{0xF7, 0x2F, 16, 0, 'P', 'X', '3', 'W'};
  Append(p, protocol::littleEndianUint32(war3Version));
  Append(p, protocol::littleEndianUint32(0));
  return p;
}

}  // namespace quorvane::lan
