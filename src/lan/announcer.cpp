// The LAN hosting announcer.
#include "lan/announcer.h"

#include <array>

#include "base/log.h"
#include "base/threads.h"

namespace quorvane::lan {

LanAnnouncer::LanAnnouncer(UdpSocket& socket, AnnouncerOptions options)
    : socket_(socket), options_(std::move(options)) {}

void LanAnnouncer::Start(service::Account account) {
  // The exchange lets one caller through even if several call at once. `account_` is set before
  // the thread starts, so the reader and its tasks can use it without a lock.
  if (started_.exchange(true)) return;
  account_ = std::move(account);
  Log("[host] reading packets from our UDP connection");
  if (auto task = TryStartThread("[host] LAN announcer", [this] { read(); })) {
    reader_ = std::move(*task);
  }
}

void LanAnnouncer::Stop() {
  stop_.Stop();
  // The reader is joined before the announcements are waited for, because it is what adds them;
  // the other way round, a new one could start after the wait. `joinable` lets `Stop` run again
  // from the destructor.
  if (reader_.joinable()) reader_.join();
  announcements_.Wait();
}

bool LanAnnouncer::announceable(const Datagram& datagram, std::span<const std::uint8_t> bytes) {
  const char* why = nullptr;
  if (!IsOnLocalNetwork(datagram.from, options_.interfaces())) {
    why = "from outside the local networks";
  } else if (!IsGameInfo(bytes) || !ParseLanGame(bytes)) {
    why = "not a game announcement";
  }
  if (why != nullptr && junkLog_.Count(options_.clock->Now())) {
    Log("[host] skipped a datagram from {}:{}: {}", datagram.from.ToString(), datagram.fromPort,
        why);
  }
  return why == nullptr;
}

void LanAnnouncer::read() {
  std::array<std::uint8_t, 2048> buffer;
  std::optional<std::chrono::steady_clock::time_point> lastSubmitTime;
  while (true) {
    auto datagram = socket_.ReceiveFrom(buffer);
    if (!datagram) {
      if (datagram.error().code == ErrorCode::kClosed || stop_.Stopped()) return;
      if (junkLog_.Count(options_.clock->Now())) {
        Log("[host] error reading LAN games: {}", datagram.error().message);
      }
      if (stop_.WaitFor(options_.timings.acceptBackoffFirst)) return;
      continue;
    }
    auto bytes = std::span<const std::uint8_t>(buffer).first(datagram->size);
    if (!announceable(*datagram, bytes)) continue;
    auto game = ParseLanGame(bytes);
    auto now = options_.clock->Now();
    if (lastSubmitTime && now - *lastSubmitTime < options_.timings.announceInterval) continue;
    lastSubmitTime = now;
    announcements_.Run([this, g = std::move(*game)] { announce(g); },
                       "[host] LAN game announcement");
  }
}

void LanAnnouncer::announce(const LanGame& game) {
  Log("[host] submitting detected LAN game, gamename={}", game.gamename);
  if (options_.network == nullptr) return;
  options_.network->Announce(*account_, {.hostCounter = game.hostCounter,
                                         .entryKey = game.entryKey,
                                         .gamename = game.gamename,
                                         .statString = game.statString,
                                         .port = game.port,
                                         .mapGameType = game.mapGameType});
}

}  // namespace quorvane::lan
