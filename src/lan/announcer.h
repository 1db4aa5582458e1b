// The LAN hosting announcer: reads the answers of LAN hosts to the advertiser's search from the
// advertiser's UDP socket and announces them to the network under the account, at most one per
// interval. Anyone can send datagrams to that socket: only whole GAMEINFO packets from this
// machine or its local networks are announced; the rest is skipped.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <thread>

#include "lan/lan_game.h"
#include "platform/log_limiter.h"
#include "platform/socket.h"
#include "platform/stop_signal.h"
#include "platform/task_group.h"

namespace quorvane::lan {

struct HostOptions;

class LanAnnouncer {
 public:
  // `socket` and `options` belong to the advertiser and outlive the announcer.
  LanAnnouncer(UdpSocket& socket, std::string username, std::int64_t sessionKey,
               const HostOptions& options);
  ~LanAnnouncer() { Stop(); }
  LanAnnouncer(const LanAnnouncer&) = delete;
  LanAnnouncer& operator=(const LanAnnouncer&) = delete;

  void Start();                              // once; later calls do nothing
  bool Started() const { return started_; }  // under the advertiser's lock, as Start
  // Waits for the reader and every announcement under way; the socket must be closed first.
  void Stop();

 private:
  void read();
  bool announceable(const Datagram& datagram, std::span<const std::uint8_t> bytes);
  void announce(const LanGame& game);

  UdpSocket& socket_;
  const std::string username_;
  const std::int64_t sessionKey_;
  const HostOptions& options_;
  StopSignal stop_;
  LogLimiter junkLog_;  // reader task only
  bool started_ = false;
  std::thread reader_;
  TaskGroup announcements_;
};

}  // namespace quorvane::lan
