// Listening for LAN games.
#include "demo/lan_list.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "base/log.h"
#include "lan/game_version.h"
#include "lan/packets.h"
#include "net/socket.h"

namespace quorvane::demo {
namespace {

// Takes in one datagram: a new or renewed game, or a withdrawal.
void Take(std::vector<SeenGame>& games, const Datagram& from, std::span<const std::uint8_t> data,
          std::uint32_t version) {
  auto sameGame = [&](std::uint32_t uid) {
    return [&, uid](const SeenGame& s) { return s.from == from.from && s.game.hostCounter == uid; };
  };
  if (auto uid = ReadDecreateGame(data)) {
    std::erase_if(games, sameGame(*uid));
    return;
  }
  auto game = ReadLanScreenGame(data);
  if (!game || (version != 0 && game->version != version)) return;
  std::erase_if(games, sameGame(game->hostCounter));
  games.push_back(SeenGame{std::move(*game), from.from});
}

}  // namespace

Result<std::vector<SeenGame>> ListLanGames(const ListOptions& options) {
  auto socket = UdpSocket::Open(options.port, true);
  if (!socket) {
    return Fail(fmt::format("port {} cannot be bound: {}", options.port, socket.error().message));
  }
  UdpSocket& udp = **socket;
  auto search =
      lan::SearchGamePacket(options.version != 0 ? options.version : lan::kLanGameVersion);
  (void)udp.SendTo(Ipv4::Broadcast(), options.port, search);  // no LAN (only loopback): none
  std::mutex mu;
  std::condition_variable cv;
  bool done = false;
  std::thread timer([&] {
    std::unique_lock lock(mu);
    cv.wait_for(lock, options.wait, [&] { return done; });
    udp.Close();  // ends the receive below
  });
  std::vector<SeenGame> games;
  std::array<std::uint8_t, 2048> buffer;
  while (true) {
    auto datagram = udp.ReceiveFrom(buffer);
    if (!datagram) break;
    Take(games, *datagram, std::span(buffer).first(datagram->size), options.version);
    if (options.enough(games)) break;
  }
  {
    std::lock_guard lock(mu);
    done = true;
  }
  cv.notify_all();
  timer.join();
  return games;
}

namespace {

// `text` cut to `width` letters, the last of them an ellipsis when it is longer: a long name
// never pushes the columns after it.
std::string Fit(const std::string& text, size_t width) {
  size_t letters = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;  // inside a letter
    if (++letters == width) {
      size_t end = i + 1;
      while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
      if (end == text.size()) return text;
      return text.substr(0, i) + "\u2026";
    }
  }
  return text;
}

}  // namespace

std::string FormatGames(const std::vector<SeenGame>& games) {
  std::string out = fmt::format("{:<32} {:<24} {:<14} {:>5} {:>6}  {}\n", "NAME", "MAP", "HOST",
                                "SLOTS", "PORT", "FROM");
  for (const SeenGame& s : games) {
    const LanScreenGame& g = s.game;
    std::uint32_t taken = g.slotsTotal - std::min(g.slotsOpen, g.slotsTotal);
    // Names come from whoever sends on the LAN: escaped, they cannot drive the terminal.
    out += fmt::format("{:<32} {:<24} {:<14} {:>5} {:>6}  {}\n", Fit(EscapeControls(g.name), 32),
                       Fit(EscapeControls(g.map), 24), Fit(EscapeControls(g.host), 14),
                       fmt::format("{}/{}", taken, g.slotsTotal), g.port, s.from.ToString());
  }
  return out;
}

}  // namespace quorvane::demo
