// The LAN hosting announcer: reads the answers of LAN hosts to the advertiser's search from the
// advertiser's UDP socket and announces them to the network under the account, at most one per
// interval. Anyone can send datagrams to that socket: only whole GAMEINFO packets from this
// machine or its local networks are announced; the rest is skipped.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "base/clock.h"
#include "base/line_limit.h"
#include "base/stop_signal.h"
#include "base/task_group.h"
#include "base/timings.h"
#include "lan/lan_game.h"
#include "net/ipv4.h"
#include "net/socket.h"
#include "service/account.h"
#include "service/network.h"

namespace quorvane::lan {

struct AnnouncerOptions {
  Timings timings;
  // Who counts as the local network: only its games are announced.
  std::function<std::vector<InterfaceAddress>()> interfaces;
  const Clock* clock = &SystemClock();
  const service::Network* network = nullptr;  // where the games are announced; none: nowhere
};

class LanAnnouncer {
 public:
  // `socket` belongs to the advertiser and outlives the announcer.
  LanAnnouncer(UdpSocket& socket, AnnouncerOptions options);
  ~LanAnnouncer() { Stop(); }
  LanAnnouncer(const LanAnnouncer&) = delete;
  LanAnnouncer& operator=(const LanAnnouncer&) = delete;

  // Announces under `account` from now on; once: later calls do nothing.
  void Start(service::Account account);
  bool Started() const { return started_; }
  // Waits for the reader and every announcement under way; the socket must be closed first.
  void Stop();

 private:
  void read();
  bool announceable(const Datagram& datagram, std::span<const std::uint8_t> bytes);
  void announce(const LanGame& game);

  UdpSocket& socket_;
  const AnnouncerOptions options_;
  std::optional<service::Account> account_;  // set once, before the reader starts
  StopSignal stop_;
  LineLimit junkLog_{options_.timings.junkLogInterval};  // reader task only
  std::atomic<bool> started_{false};
  std::thread reader_;
  TaskGroup announcements_;
};

}  // namespace quorvane::lan
