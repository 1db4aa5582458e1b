// Reading a LAN host's W3GS_GAMEINFO.
#include "lan/lan_game.h"

#include <algorithm>

#include "protocol/frame.h"

namespace quorvane::lan {
namespace {

constexpr std::uint8_t kGameInfoId = 0x30;  // W3GS_GAMEINFO

// Takes of k bytes give what remains when fewer do.
class Cursor {
 public:
  explicit Cursor(std::span<const std::uint8_t> d) : d_(d) {}
  size_t Remaining() const { return d_.size(); }
  std::span<const std::uint8_t> Take(size_t n) {
    auto out = d_.first(std::min(n, d_.size()));
    d_ = d_.subspan(out.size());
    return out;
  }
  // Up to and including the next zero byte (or all), less the last byte taken.
  std::span<const std::uint8_t> TakeText() {
    auto zero = std::find(d_.begin(), d_.end(), 0);
    auto taken = Take(zero == d_.end() ? d_.size() : static_cast<size_t>(zero - d_.begin()) + 1);
    return taken.empty() ? taken : taken.first(taken.size() - 1);
  }
  std::uint32_t Uint32() { return *protocol::ReadUint32At(Take(4), 0); }

 private:
  std::span<const std::uint8_t> d_;
};

}  // namespace

bool IsGameInfo(std::span<const std::uint8_t> datagram) {
  return datagram.size() >= protocol::kHeaderSize && datagram[0] == protocol::kW3gs &&
         datagram[1] == kGameInfoId && protocol::FrameLength(datagram) == datagram.size();
}

std::optional<LanGame> ParseLanGame(std::span<const std::uint8_t> datagram) {
  Cursor c(datagram);
  c.Take(12);  // header, product, game version
  if (c.Remaining() < 8) return std::nullopt;
  LanGame game;
  game.hostCounter = c.Uint32();
  game.entryKey = c.Uint32();
  auto name = c.TakeText();
  game.gamename.assign(name.begin(), name.end());
  c.Take(1);  // the empty password
  auto stat = c.TakeText();
  game.statString.assign(stat.begin(), stat.end());
  c.Take(4);  // slots
  if (c.Remaining() < 4) return std::nullopt;
  game.mapGameType = c.Uint32();
  c.Take(12);  // a field that is 1, open slots, time since creation
  if (c.Remaining() < 2) return std::nullopt;
  game.port = *protocol::ReadUint16At(c.Take(2), 0);
  return game;
}

}  // namespace quorvane::lan
