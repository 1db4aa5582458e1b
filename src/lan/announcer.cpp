// The LAN hosting announcer: reads the answers of LAN hosts to the advertiser's search from its
// UDP socket and announces them to the network, at most one per interval.
#include <array>

#include "lan/host.h"
#include "lan/lan_game.h"
#include "platform/hex.h"
#include "platform/log.h"

namespace quorvane::lan {

void Host::EnableLAN() {
  {
    std::lock_guard lock(mu);
    if (lanEnabled) return;
    lanEnabled = true;
  }
  Log("[host] reading packets from our UDP connection");
  lanThread_ = std::thread([this] { readLANGames(); });
}

void Host::readLANGames() {
  std::array<std::uint8_t, 2048> buffer;
  std::optional<std::chrono::steady_clock::time_point> lastSubmitTime;
  while (true) {
    auto datagram = bcastConn->ReceiveFrom(buffer);
    if (!datagram) return;
    auto game = ParseLanGame(std::span(buffer).first(datagram->size));
    if (!game) return;
    auto now = options_.now();
    if (lastSubmitTime && now - *lastSubmitTime < options_.timings.announceInterval) continue;
    lastSubmitTime = now;
    announcements_.Run([this, g = std::move(*game)] {
      announceLANGame(g.gamename, g.hostCounter, g.entryKey, EncodeHexLower(g.statString), g.port,
                      g.mapGameType);
    });
  }
}

void Host::announceLANGame(std::string gamename, std::uint32_t hostCounter, std::uint32_t entryKey,
                           std::string statHex, std::uint16_t port, std::uint32_t gameType) {
  Log("[host] submitting detected LAN game, gamename={}", gamename);
  options_.accountPosts.PostAndForget(service::paths::kAnnounce,
                                      {{"username", username},
                                       {"sessionkey", std::to_string(sessionKey)},
                                       {"hostcounter", std::to_string(hostCounter)},
                                       {"entrykey", std::to_string(entryKey)},
                                       {"gamename", std::move(gamename)},
                                       {"statstring", std::move(statHex)},
                                       {"port", std::to_string(port)},
                                       {"mapgametype", std::to_string(gameType)}});
}

}  // namespace quorvane::lan
