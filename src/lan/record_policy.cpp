/*
 * Judges raw records one at a time, then thins a cycle's admitted games to what is advertised.
 * AdmitRecord decodes a record and sets its join flags, holding back a text-list game while
 * MayBeUnknownBot cannot rule its host out. Neither step keeps state between calls.
 */
#include "lan/record_policy.h"

#include <string_view>
#include <unordered_set>

namespace quorvane::lan {

namespace {

bool MayBeUnknownBot(const GameInfo& game, const RecordFacts& facts) {
  if (facts.thirdPartyBots == nullptr || facts.thirdPartyBots->Loaded()) return false;
  return facts.networkServers == nullptr ||
         !facts.networkServers->contains(game.remoteAddr.ToString());
}

}  // namespace

RecordVerdict AdmitRecord(const RawGame& raw, std::uint32_t uid, const RecordFacts& facts) {
  DecodeResult result = Rejected{};
  try {
    result = DecodeRecord(raw, uid, facts.joinPort, facts.war3Version);
  } catch (const std::exception& e) {
    result = DecodeFault{e.what()};
  }
  if (auto* fault = std::get_if<DecodeFault>(&result)) return std::move(*fault);
  auto* game = std::get_if<GameInfo>(&result);
  if (game == nullptr) return Rejected{};
  game->time = facts.now;
  game->keepHostCounter = !raw.isTolvaLink;
  // This comes before the flags because the lookup below can only be relied on once the list is
  // loaded; until then just the network's own servers get past here.
  if (raw.isTolvaLink && MayBeUnknownBot(*game, facts)) return HeldForBots{};
  if (raw.isTolvaLink) {
    // The session key goes only to hosts that are not third-party bots.
    game->useSessionKey =
        facts.thirdPartyBots == nullptr ||
        facts.thirdPartyBots->GetThirdPartyBot(game->remoteAddr.ToString()).empty();
  }
  return std::move(*game);
}

std::vector<std::shared_ptr<const GameInfo>> Advertised(
    std::vector<std::shared_ptr<const GameInfo>> admitted, size_t cap, size_t& beyondCap) {
  std::vector<std::shared_ptr<const GameInfo>> kept;
  kept.reserve(admitted.size());
  std::unordered_set<std::string_view> names;
  names.reserve(admitted.size());
  for (auto& game : admitted) {
    // The set's views point into the games' own strings. Moving the shared_ptr leaves the game
    // where it is, so they stay valid.
    if (names.insert(game->gamename).second) kept.push_back(std::move(game));
  }
  beyondCap = kept.size() > cap ? kept.size() - cap : 0;
  if (beyondCap > 0) kept.resize(cap);
  return kept;
}

}  // namespace quorvane::lan
