/*
 * Turns polls and choices into the lists of games to withdraw and to advertise. SetGames,
 * ShowOnly, ShowAll and Withdraw all go through replace, which drops expired records, swaps the
 * active list and returns both sides of the swap. Once withdrawn_ is set, each of them returns an
 * empty advertisement.
 */
#include "lan/game_table.h"

#include <algorithm>

namespace quorvane::lan {

void GameTable::Add(Record record) {
  std::uint32_t uid = record->uid;
  games_[uid] = std::move(record);
}

Record GameTable::Find(std::uint32_t uid) const {
  auto it = games_.find(uid);
  return it == games_.end() ? nullptr : it->second;
}

Advertisement GameTable::SetGames(std::vector<Record> games, TimePoint now) {
  if (withdrawn_) return {};
  lastGames_ = std::move(games);
  if (filter_) {
    auto match = std::find_if(lastGames_.begin(), lastGames_.end(),
                              [&](const Record& g) { return Match(*filter_, *g); });
    if (match != lastGames_.end()) return replace({*match}, now);
  }
  return replace(lastGames_, now);
}

Advertisement GameTable::ShowOnly(std::uint32_t uid, TimePoint now) {
  Record chosen = Find(uid);
  if (!chosen) {
    filter_.reset();
    return {};
  }
  // The choice is kept by name and address, not UID, so it still matches when a later poll lists
  // the game under a new UID.
  filter_ = Filter{chosen->gamename, chosen->remoteAddr};
  if (withdrawn_) return {};
  return replace({chosen}, now);
}

Advertisement GameTable::ShowAll(TimePoint now) {
  filter_.reset();
  if (withdrawn_) return {};
  return replace(lastGames_, now);
}

Advertisement GameTable::Readvertise() const {
  if (withdrawn_) return {};
  return {.advertised = activeGames_};
}

Advertisement GameTable::Withdraw(TimePoint now) {
  if (withdrawn_) return {};
  Advertisement last = replace({}, now);
  lastGames_.clear();
  filter_.reset();
  withdrawn_ = true;
  return last;
}

std::optional<std::string> GameTable::ShownAlone() const {
  if (filter_ && activeGames_.size() == 1 && Match(*filter_, *activeGames_.front())) {
    return filter_->gamename;
  }
  return std::nullopt;
}

std::optional<std::string> GameTable::ChosenGone() const {
  // SetGames shows a listed choice alone, so a choice that is not alone was missing from the last
  // poll.
  if (!filter_ || withdrawn_ || ShownAlone()) return std::nullopt;
  return filter_->gamename;
}

Advertisement GameTable::replace(std::vector<Record> games, TimePoint now) {
  forgetOldRecords(now);
  Advertisement change{.advertised = games, .search = true};
  // Must run before activeGames_ is overwritten. A game in both lists is withdrawn and then
  // advertised again.
  for (const Record& game : activeGames_) change.withdrawn.push_back(game->uid);
  activeGames_ = std::move(games);
  return change;
}

void GameTable::forgetOldRecords(TimePoint now) {
  std::erase_if(games_,
                [&](const auto& entry) { return now - entry.second->time > recordLifetime_; });
}

}  // namespace quorvane::lan
