// Decoding raw game records and rewriting their advertisements.
#include "lan/game_info.h"

#include <fmt/format.h>

#include <algorithm>

#include "base/text.h"
#include "protocol/byte_reader.h"
#include "protocol/frame_builder.h"
#include "protocol/packet_ids.h"
#include "protocol/stat_string.h"
#include "tables/server_tables.h"

namespace quorvane::lan {
namespace {

// The length the decoded stat string has: every position but the mask bytes.
size_t DecodedLength(size_t encoded) { return encoded - (encoded + 7) / 8; }

// The map's file name from an encoded stat string: its path after the last backslash, less one
// ".w3x" or ".w3m" ending.
std::string MapName(std::span<const std::uint8_t> stat) {
  std::string path = protocol::StatStringMapPath(stat);
  size_t slash = path.rfind('\\');
  if (slash != std::string::npos) path.erase(0, slash + 1);
  if (path.ends_with(".w3x") || path.ends_with(".w3m")) path.resize(path.size() - 4);
  return path;
}

}  // namespace

bool Match(const Filter& filter, const GameInfo& game) {
  return game.gamename == filter.gamename && game.remoteAddr == filter.remoteAddr;
}

Endpoint Remote(const GameInfo& game, const tables::AddressTable& table) {
  auto it = table.find(fmt::format("{}:{}", game.remoteAddr.ToString(), game.remotePort));
  if (it != table.end() && !it->second.empty() &&
      std::count(it->second.begin(), it->second.end(), ':') == 1) {
    const std::string& value = it->second;
    size_t colon = value.find(':');
    auto address = Ipv4::Parse(std::string_view(value).substr(0, colon));
    int port = ParseInteger<int>(std::string_view(value).substr(colon + 1)).value_or(0);
    return Endpoint{address.value_or(Ipv4{}), port};
  }
  return Endpoint{game.remoteAddr, game.remotePort};
}

DecodeResult DecodeRecord(const RawGame& raw, std::uint32_t uid, int serverPort,
                          std::uint32_t war3Version) {
  protocol::ByteReader r(raw.packet);
  GameInfo game;
  game.uid = uid;
  protocol::FrameBuilder out(protocol::kW3gs, protocol::w3gs::kGameInfo, raw.packet.size());
  r.Take(4);
  if (r.Remaining() < 4) return Rejected{};
  auto addr = r.Take(4);
  std::copy(addr.begin(), addr.end(), game.remoteAddr.octets.begin());
  out.Append(r.Take(4));  // product
  r.Take(4);              // the record's game version, replaced
  out.Uint32(war3Version);
  auto hostCounter = r.Uint32();
  if (!hostCounter) return Rejected{};
  game.hostCounter = *hostCounter;
  out.Uint32(uid);
  out.Append(r.Take(4));  // entry key
  auto name = r.TakeText();
  out.Append(name);
  game.gamename = protocol::WithoutLast(name);
  out.Append(r.Take(1));
  auto stat = r.TakeText();
  out.Append(stat);
  if (DecodedLength(stat.size()) < 13) return Rejected{};
  game.map = MapName(stat);
  auto slotsTotal = r.Uint32();
  if (!slotsTotal) return Rejected{};
  game.slotsTotal = *slotsTotal;
  out.Uint32(*slotsTotal);
  out.Append(r.Take(8));  // game type, uninterpreted field
  auto slotsOpen = r.Uint32();
  if (!slotsOpen) {
    return DecodeFault{
        fmt::format("record of {} bytes ends inside the slots-open field", raw.packet.size())};
  }
  out.Uint32(*slotsOpen);
  game.slotsTaken = game.slotsTotal - static_cast<std::int64_t>(*slotsOpen);
  out.Append(r.Take(4));  // time since creation
  auto remotePort = r.Uint16();
  if (!remotePort) return Rejected{};
  game.remotePort = *remotePort;
  out.Uint16(static_cast<std::uint16_t>(serverPort));
  game.extra = protocol::WithoutLast(r.TakeText());
  // A longer advertisement cannot be framed at all.
  auto frame = out.Finish();
  if (!frame) return Rejected{};
  game.bytes = std::move(*frame);
  return game;
}

}  // namespace quorvane::lan
