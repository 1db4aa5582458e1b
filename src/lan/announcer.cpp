// The LAN hosting announcer: reads the answers of LAN hosts to the advertiser's search from its
// UDP socket and announces them to the network, at most one per interval.
#include <array>

#include "lan/host.h"
#include "lan/lan_game.h"
#include "platform/hex.h"
#include "platform/log.h"
#include "platform/threads.h"

namespace quorvane::lan {

void Host::EnableLAN() {
  {
    std::lock_guard lock(mu);
    if (lanEnabled) return;
    lanEnabled = true;
  }
  Log("[host] reading packets from our UDP connection");
  if (auto task = TryStartThread("[host] LAN announcer", [this] { readLANGames(); })) {
    lanThread_ = std::move(*task);
  }
}

// Anyone can send datagrams to the advertiser's port: only whole GAMEINFO packets from this
// machine or its local networks are announced with the user's credentials; the rest is skipped.
bool Host::announceable(const Datagram& datagram, std::span<const std::uint8_t> bytes) {
  const char* why = nullptr;
  if (!IsOnLocalNetwork(datagram.from, options_.interfaces())) {
    why = "from outside the local networks";
  } else if (!IsGameInfo(bytes) || !ParseLanGame(bytes)) {
    why = "not a game announcement";
  }
  if (why != nullptr && junkLog_.Due(options_.now(), options_.timings.junkLogInterval)) {
    Log("[host] skipped a datagram from {}:{}: {}", datagram.from.ToString(), datagram.fromPort,
        why);
  }
  return why == nullptr;
}

void Host::readLANGames() {
  std::array<std::uint8_t, 2048> buffer;
  std::optional<std::chrono::steady_clock::time_point> lastSubmitTime;
  while (true) {
    auto datagram = bcastConn->ReceiveFrom(buffer);
    if (!datagram) {
      if (datagram.error().code == ErrorCode::kClosed || stop_.Stopped()) return;
      if (junkLog_.Due(options_.now(), options_.timings.junkLogInterval)) {
        Log("[host] error reading LAN games: {}", datagram.error().message);
      }
      if (stop_.WaitFor(options_.timings.acceptBackoffFirst)) return;
      continue;
    }
    auto bytes = std::span<const std::uint8_t>(buffer).first(datagram->size);
    if (!announceable(*datagram, bytes)) continue;
    auto game = ParseLanGame(bytes);
    auto now = options_.now();
    if (lastSubmitTime && now - *lastSubmitTime < options_.timings.announceInterval) continue;
    lastSubmitTime = now;
    announcements_.Run(
        [this, g = std::move(*game)] {
          announceLANGame(g.gamename, g.hostCounter, g.entryKey, EncodeHexLower(g.statString),
                          g.port, g.mapGameType);
        },
        "[host] LAN game announcement");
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
