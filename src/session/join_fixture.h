// The local game's W3GS_REQJOIN, as the join's tests send it.
#pragma once

#include <string>

#include "protocol/bytes.h"

namespace quorvane::session {

inline protocol::Bytes ReqJoin(std::uint32_t hostCounter, std::uint32_t entryKey,
                               const std::string& name, bool nameEnded = true) {
  using protocol::Append;
  using protocol::Bytes;
  Bytes f{0xF7, 0x1E, 0, 0};
  Append(f, protocol::LittleEndianUint32(hostCounter));
  Append(f, protocol::LittleEndianUint32(entryKey));
  Append(f, Bytes{0x00, 0xE0, 0x17, 0xAA, 0xBB, 0xCC, 0xDD});  // byte, listen port, peer key
  Append(f, name);
  if (nameEnded) {
    f.push_back(0);
    Append(f, Bytes{1, 0, 0, 0, 2, 0, 0x17, 0xE0, 127, 0, 0, 1});  // the rest
  }
  protocol::WriteUint16At(f, 2, static_cast<std::uint16_t>(f.size()));
  return f;
}

}  // namespace quorvane::session
