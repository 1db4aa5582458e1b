// What the advertiser's last sends to each target came to: a target whose datagrams fail (no
// route to the LAN's broadcast address, a firewall that refuses them) is why a LAN screen can
// stay empty while games are listed, and the LAN check says so.
#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "net/ipv4.h"

namespace quorvane::lan {

struct SendFault {
  Ipv4 target;
  std::string error;                            // the system's word for the last failed datagram
  std::chrono::steady_clock::time_point since;  // when the target began to fail
};

class SendFaults {
 public:
  using Time = std::chrono::steady_clock::time_point;
  // One round of sends to `target`: the error of its last failed datagram, or empty when every
  // datagram went out.
  void Sent(Ipv4 target, const std::string& error, Time now);
  // The targets whose last round failed, with the failure.
  std::vector<SendFault> Faults() const;

 private:
  mutable std::mutex mu_;
  std::map<std::string, SendFault> failing_;  // by the target's dotted form
};

}  // namespace quorvane::lan
