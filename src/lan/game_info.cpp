// Decoding raw game records and rewriting their advertisements.
#include "lan/game_info.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>

#include "tables/server_tables.h"

namespace quorvane::lan {
namespace {

// A cursor over a record: fixed-width takes give what remains when the record is shorter.
class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> data) : data_(data) {}

  size_t Remaining() const { return data_.size() - pos_; }

  std::span<const std::uint8_t> Take(size_t n) {
    n = std::min(n, Remaining());
    auto out = data_.subspan(pos_, n);
    pos_ += n;
    return out;
  }

  // Up to and including the next zero byte, or to the end.
  std::span<const std::uint8_t> TakeText() {
    auto rest = data_.subspan(pos_);
    auto zero = std::find(rest.begin(), rest.end(), 0);
    return Take(zero == rest.end() ? rest.size() : static_cast<size_t>(zero - rest.begin()) + 1);
  }

  std::uint32_t TakeUint32() { return *protocol::ReadUint32At(Take(4), 0); }  // checked first

 private:
  std::span<const std::uint8_t> data_;
  size_t pos_ = 0;
};

// A text as read, less its last byte (its terminator, or the last byte of an unended text).
std::string WithoutLast(std::span<const std::uint8_t> text) {
  if (text.empty()) return {};
  return std::string(text.begin(), text.end() - 1);
}

// The length decodeStatString would give: every position but the mask bytes.
size_t DecodedLength(size_t encoded) { return encoded - (encoded + 7) / 8; }

// The map's file name from an encoded stat string, decoding only the bytes it needs: from
// decoded byte 13 up to its zero byte (or the end, less the last byte), after the last
// backslash, less one ".w3x" or ".w3m" ending.
std::string MapName(std::span<const std::uint8_t> stat) {
  constexpr size_t kMapPathOffset = 13;
  std::string path;
  std::uint8_t mask = 0;
  size_t decoded = 0;
  bool ended = false;
  for (size_t i = 0; i < stat.size() && !ended; ++i) {
    if (i % 8 == 0) {
      mask = stat[i];
      continue;
    }
    auto b = static_cast<std::uint8_t>((mask & (1u << (i % 8))) ? stat[i] : stat[i] - 1);
    if (decoded++ < kMapPathOffset) continue;
    path.push_back(static_cast<char>(b));
    ended = b == 0;
  }
  if (!path.empty()) path.pop_back();  // the zero byte, or the last byte of an unended path
  size_t slash = path.rfind('\\');
  if (slash != std::string::npos) path.erase(0, slash + 1);
  if (path.ends_with(".w3x") || path.ends_with(".w3m")) path.resize(path.size() - 4);
  return path;
}

constexpr size_t kMaxFrame = 65535;

}  // namespace

bool Match(const Filter& filter, const GameInfo& game) {
  return game.Gamename == filter.Gamename && game.RemoteAddr == filter.RemoteAddr;
}

Endpoint Remote(const GameInfo& game) {
  const auto& table = tables::IPRewrite();
  auto it = table.find(fmt::format("{}:{}", game.RemoteAddr.ToString(), game.RemotePort));
  if (it != table.end() && !it->second.empty() &&
      std::count(it->second.begin(), it->second.end(), ':') == 1) {
    const std::string& value = it->second;
    size_t colon = value.find(':');
    auto address = Ipv4::Parse(std::string_view(value).substr(0, colon));
    int port = 0;
    auto [end, ec] = std::from_chars(value.data() + colon + 1, value.data() + value.size(), port);
    if (ec != std::errc() || end != value.data() + value.size()) port = 0;
    return Endpoint{address.value_or(Ipv4{}), port};
  }
  return Endpoint{game.RemoteAddr, game.RemotePort};
}

Bytes decodeStatString(std::span<const std::uint8_t> data) {
  Bytes out(DecodedLength(data.size()));
  std::uint8_t mask = 0;
  size_t o = 0;
  for (size_t i = 0; i < data.size(); ++i) {
    if (i % 8 == 0) {
      mask = data[i];
    } else {
      out[o++] = (mask & (1u << (i % 8))) ? data[i] : static_cast<std::uint8_t>(data[i] - 1);
    }
  }
  return out;
}

DecodeResult DecodeRecord(const RawGame& raw, std::uint32_t uid, int serverPort,
                          std::uint32_t war3Version) {
  using protocol::Append;
  Reader r(raw.Packet);
  GameInfo game;
  game.UID = uid;
  Bytes& out = game.bytes;
  out.reserve(raw.Packet.size());
  out = {0xF7, 0x30, 0, 0};
  r.Take(4);
  if (r.Remaining() < 4) return Rejected{};
  auto addr = r.Take(4);
  std::copy(addr.begin(), addr.end(), game.RemoteAddr.octets.begin());
  Append(out, r.Take(4));  // product
  r.Take(4);               // the record's game version, replaced
  Append(out, protocol::littleEndianUint32(war3Version));
  if (r.Remaining() < 4) return Rejected{};
  game.HostCounter = r.TakeUint32();
  Append(out, protocol::littleEndianUint32(uid));
  Append(out, r.Take(4));  // entry key
  auto name = r.TakeText();
  Append(out, name);
  game.Gamename = WithoutLast(name);
  Append(out, r.Take(1));
  auto stat = r.TakeText();
  Append(out, stat);
  if (DecodedLength(stat.size()) < 13) return Rejected{};
  game.Map = MapName(stat);
  if (r.Remaining() < 4) return Rejected{};
  game.SlotsTotal = r.TakeUint32();
  Append(out, protocol::littleEndianUint32(static_cast<std::uint32_t>(game.SlotsTotal)));
  Append(out, r.Take(8));  // game type, uninterpreted field
  if (r.Remaining() < 4) {
    return DecodeFault{
        fmt::format("record of {} bytes ends inside the slots-open field", raw.Packet.size())};
  }
  std::uint32_t slotsOpen = r.TakeUint32();
  Append(out, protocol::littleEndianUint32(slotsOpen));
  game.SlotsTaken = game.SlotsTotal - static_cast<std::int64_t>(slotsOpen);
  Append(out, r.Take(4));  // time since creation
  if (r.Remaining() < 2) return Rejected{};
  game.RemotePort = *protocol::ReadUint16At(r.Take(2), 0);
  Append(out, protocol::littleEndianUint16(static_cast<std::uint16_t>(serverPort)));
  game.Extra = WithoutLast(r.TakeText());
  // A frame carries its length in 16 bits; a longer advertisement cannot be framed at all.
  if (out.size() > kMaxFrame) return Rejected{};
  protocol::WriteUint16At(out, 2, static_cast<std::uint16_t>(out.size()));
  return game;
}

}  // namespace quorvane::lan
