// Builders of raw game records and LAN datagrams.
#include "simnet/records.h"

#include "protocol/game_info_message.h"
#include "protocol/packet_ids.h"

namespace quorvane::simnet {

using protocol::Append;
using protocol::LittleEndianUint16;
using protocol::LittleEndianUint32;

Bytes StatStringFor(const std::string& mapPath, const std::string& hostName) {
  Bytes s{0x02, 0x48, 0x06, 0x00, 0x00, 0x74, 0x00, 0x74, 0x00, 0xAA, 0xBB, 0xCC, 0xDD};
  Append(s, mapPath);
  s.push_back(0);
  Append(s, hostName);
  s.push_back(0);
  s.push_back(0);  // the empty text the game writes after the host's name
  return s;
}

Bytes BuildRecord(const RecordSpec& spec) {
  Bytes r{0xDE, 0xAD, 0xBE, 0xEF};
  Append(r, spec.address.octets);
  Append(r, LittleEndianUint32(spec.product));
  Append(r, LittleEndianUint32(spec.version));
  Append(r, LittleEndianUint32(spec.hostCounter));
  Append(r, LittleEndianUint32(spec.entryKey));
  Append(r, spec.name);
  r.push_back(0);
  r.push_back(spec.oneByte);
  // The stat string is expected already encoded; only its closing zero is added here.
  Append(r, spec.encodedStat);
  r.push_back(0);
  // The order of this list is the order of the fields in the record, so it must not be rearranged.
  for (std::uint32_t v :
       {spec.slotsTotal, spec.gameType, spec.field, spec.slotsOpen, spec.uptime}) {
    Append(r, LittleEndianUint32(v));
  }
  Append(r, LittleEndianUint16(spec.port));
  Append(r, spec.extra);
  // An empty text adds nothing, whatever extraEnded says, and the record ends with the port. The
  // text "hi" adds three bytes, or two when extraEnded is false.
  if (spec.extraEnded && !spec.extra.empty()) r.push_back(0);
  return r;
}

Bytes BuildLanGameInfo(std::uint32_t hostCounter, std::uint32_t entryKey, const std::string& name,
                       const Bytes& encodedStat, std::uint32_t gameType, std::uint16_t port) {
  // Version, slot counts and uptime are fixed, so two calls with the same arguments describe the
  // same game: 12 slots, 10 of them open.
  protocol::w3gs::GameInfo info;
  info.version = 26;
  info.hostCounter = hostCounter;
  info.entryKey = entryKey;
  info.name = name;
  info.statString = encodedStat;
  info.slotsTotal = 12;
  info.gameType = gameType;
  info.slotsOpen = 10;
  info.uptime = 5;
  info.port = port;
  return protocol::w3gs::EncodeGameInfo(info);
}

}  // namespace quorvane::simnet
