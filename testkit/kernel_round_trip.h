// Whether this system tells a TCP link's round trip: Linux and Windows 10 do, Wine does not.
// Where it does not, the page shows none rather than a guess.
#pragma once

#include "simnet/game_host.h"

namespace quorvane::testkit {

inline bool KernelTellsRoundTrip() {
  auto [one, other] = simnet::LoopbackPair();
  return one->RoundTrip().has_value();
}

}  // namespace quorvane::testkit
