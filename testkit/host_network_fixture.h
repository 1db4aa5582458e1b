// The advertiser's options for tests over real sockets: a fake LAN client, fake services and
// a clock the test moves.
#pragma once

#include <atomic>

#include "lan/host.h"
#include "simnet/fake_services.h"
#include "testkit/datagrams.h"
#include "testkit/fake_clock.h"
#include "testkit/http_services.h"

namespace quorvane::lan {

struct HostNetwork {
  testkit::FakeLanClient lan;
  simnet::FakeServices services;
  testkit::HttpServices http{services};
  // Its reads tell when the reader has taken a datagram in.
  testkit::FakeClock clock{testkit::FakeClock::SteadyTime(std::chrono::milliseconds(1'000'000))};

  HostOptions Options() {
    HostOptions o;
    o.lanPort = lan.Port();
    o.localAddresses = [] { return std::vector<Ipv4>{Ipv4::Loopback()}; };
    o.timings.portRetryPause = std::chrono::milliseconds(20);
    o.timings.readvertiseInterval = std::chrono::hours(1);  // a test that wants it sets it
    o.network = &http.network;
    o.clock = &clock;
    return o;
  }
};

}  // namespace quorvane::lan
