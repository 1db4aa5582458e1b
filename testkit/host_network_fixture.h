// The advertiser's options for tests over real sockets: a fake LAN client, fake services and
// a clock the test moves.
#pragma once

#include <atomic>

#include "lan/host.h"
#include "simnet/fake_services.h"
#include "testkit/datagrams.h"
#include "testkit/http_services.h"

namespace quorvane::lan {

struct HostNetwork {
  testkit::FakeLanClient lan;
  simnet::FakeServices services;
  testkit::HttpServices http{services};
  std::atomic<std::int64_t> clockMs{1'000'000};
  std::atomic<int> clockReads{0};  // tells when the reader has taken a datagram in

  HostOptions Options() {
    HostOptions o;
    o.lanPort = lan.Port();
    o.localAddresses = [] { return std::vector<Ipv4>{Ipv4::Loopback()}; };
    o.timings.portRetryPause = std::chrono::milliseconds(20);
    o.timings.readvertiseInterval = std::chrono::hours(1);  // a test that wants it sets it
    o.network = &http.network;
    o.now = [this] {
      ++clockReads;
      return std::chrono::steady_clock::time_point(std::chrono::milliseconds(clockMs.load()));
    };
    return o;
  }
};

}  // namespace quorvane::lan
