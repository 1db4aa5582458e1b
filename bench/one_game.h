// The one game of a relay benchmark (game UID 1, hosted on loopback at a port of the
// benchmark's own host), its join, and the median the figures are.
#pragma once

#include <algorithm>
#include <memory>
#include <vector>

#include "lan/game_info.h"
#include "lan/host.h"
#include "protocol/frame_builder.h"
#include "protocol/packet_ids.h"

namespace quorvane::bench {

struct OneGameLookup : lan::GameLookup {
  explicit OneGameLookup(int port) {
    lan::GameInfo g;
    g.uid = 1;
    g.remoteAddr = Ipv4::Loopback();
    g.remotePort = port;
    game = std::make_shared<const lan::GameInfo>(g);
  }
  std::shared_ptr<const lan::GameInfo> game;
  std::shared_ptr<const lan::GameInfo> GetGame(std::uint32_t) override { return game; }
};

// The local game's join of it, as the player "b".
inline protocol::Bytes OneGameJoin() {
  protocol::FrameBuilder f(protocol::kW3gs, protocol::w3gs::kReqJoin);
  f.Uint32(1).Append(protocol::Bytes(11, 0)).Text("b").Uint32(0);
  return f.Finish().value();
}

// The middle of a benchmark's runs.
inline double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace quorvane::bench
