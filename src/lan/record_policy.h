// Which records of a cycle the LAN screen is told of, and how a join to each goes: decoded,
// held for the third-party bot list, or left out; the join flags of each; one game a name; the
// cap on what is advertised. No socket, thread or clock: the advertiser carries it out.
#pragma once

#include <memory>
#include <variant>
#include <vector>

#include "base/clock.h"
#include "lan/game_info.h"
#include "tables/server_tables.h"

namespace quorvane::lan {

struct RecordFacts {
  int joinPort = 0;  // the join listener's
  std::uint32_t war3Version = 0;
  const tables::ThirdPartyBots* thirdPartyBots = nullptr;  // none: no host is a bot
  const tables::AddressTable* networkServers = nullptr;    // none: every host may be a bot
  Clock::SteadyTime now;
};

// A game of the text list whose host may be a third-party bot while the bot list is unknown:
// advertising it would carry the session key to whoever hosts it, so it waits.
struct HeldForBots {};
using RecordVerdict = std::variant<GameInfo, HeldForBots, Rejected, DecodeFault>;

// The verdict on one raw record, advertised as `uid`.
RecordVerdict AdmitRecord(const RawGame& raw, std::uint32_t uid, const RecordFacts& facts);

// What a cycle's admitted games advertise: the first game of each name, in order, at most
// `cap` of them. `beyondCap`: how many more there were.
std::vector<std::shared_ptr<const GameInfo>> Advertised(
    std::vector<std::shared_ptr<const GameInfo>> admitted, size_t cap, size_t& beyondCap);

}  // namespace quorvane::lan
