// A game record as the network's lists carry most of them, the i-th of a list: the benchmarks
// that read or advertise whole lists build them from this.
#pragma once

#include <string>

#include "simnet/records.h"

namespace quorvane::bench {

inline protocol::Bytes TypicalRecord(int i) {
  simnet::RecordSpec spec;
  spec.name = "[EU] DotA Allstars 6.83d -ap #" + std::to_string(i);
  spec.address = Ipv4{{198, 51, 100, static_cast<std::uint8_t>(i % 200)}};
  spec.encodedStat = simnet::EncodeStatString(
      simnet::StatStringFor("Maps\\Download\\DotA v6.83d.w3x", "TolvaBot" + std::to_string(i)));
  spec.extra = "Autohost by Tolva";
  return simnet::BuildRecord(spec);
}

}  // namespace quorvane::bench
