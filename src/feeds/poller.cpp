// The game list poller.
#include "feeds/poller.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <utility>

#include "base/log.h"
#include "base/threads.h"

namespace quorvane::feeds {
namespace {

// Every feed but the text list lands in slot 1, so only the two lists may be passed; 1 - Index()
// is then the other one.
size_t Index(Feed list) { return list == Feed::kTextList ? 0 : 1; }

// A list's games from its answer, or why there are none.
Result<std::vector<RawGame>> Games(Feed list, const service::Reply& body) {
  // The fetch's own error goes on unchanged, so its retryAfter still reaches waitForNext().
  if (!body) return std::unexpected(body.error());
  return list == Feed::kTextList ? ParseTolvaLinkGames(*body) : ParseHiveGames(*body);
}

}  // namespace

// Both list tasks meet here. If the text list answers first, it waits with `fresh` set; the JSON
// list then finds it fresh, hands both over and wakes it, and the sink is called once. A failed
// fetch counts as an answer too, so it does not hold up the other list.
bool GameBoard::Update(Feed list, std::optional<std::vector<RawGame>> games) {
  std::unique_lock lock(mu_);
  List& mine = lists_[Index(list)];
  const List& other = lists_[1 - Index(list)];
  if (games) {
    mine.games = std::move(*games);
    // A good answer starts the count anew. With kKeptFailures at 2, failures one and two keep the
    // games and the third in a row clears them.
    mine.failures = 0;
  } else if (++mine.failures > kKeptFailures) {
    mine.games.clear();
  }
  bool keeping = !games && !mine.games.empty();
  mine.fresh = true;
  if (!other.fresh) {
    // The other list's answer of this cycle, a moment at most: then one hand-over for both.
    if (handOverDone_.wait_for(lock, grace_, [&] { return !mine.fresh || stopping_; })) {
      if (!mine.fresh) return keeping;  // the other handed both over
    }
  }
  // Reached with the other list fresh, after the grace ran out, or on a stop. A list that comes
  // late finds this one's flag cleared and begins a wait of its own.
  handOver();
  return keeping;
}

void GameBoard::HandOverAgain() {
  std::lock_guard lock(mu_);
  if (handedOver_ && !stopping_) handOver();
}

void GameBoard::Stop() {
  std::lock_guard lock(mu_);
  stopping_ = true;
  handOverDone_.notify_all();
}

// The sink is called with mu_ held, so it must not call back into the board. The games are copied,
// not moved, since a later failure or HandOverAgain() needs them again.
void GameBoard::handOver() {
  std::vector<RawGame> all;
  all.reserve(lists_[0].games.size() + lists_[1].games.size());
  for (List& each : lists_) {
    all.insert(all.end(), each.games.begin(), each.games.end());
    each.fresh = false;
  }
  sink_.SetGames(std::move(all));
  handedOver_ = true;
  handOverDone_.notify_all();
}

Poller::Poller(GameSink& host, const service::Network& network, Timings timings,
               GameInfoSink gameInfo, HealthSink health, const Clock& clock)
    : network_(network),
      timings_(timings),
      clock_(clock),
      gameInfo_(std::move(gameInfo)),
      health_(std::move(health)),
      board_(host, std::min<Duration>(timings.pollCycle, std::chrono::seconds(1))) {
  // Started in the constructor's body, when every member the tasks use has been built. A task that
  // cannot be started is left out and the others run on.
  for (Feed list : {Feed::kTextList, Feed::kJsonList}) {
    if (auto task = TryStartThread("[poller]", [this, list] { runList(list); })) {
      tasks_.push_back(std::move(*task));
    }
  }
  if (gameInfo_) {
    if (auto task = TryStartThread("[poller] game details", [this] { runGameInfo(); })) {
      tasks_.push_back(std::move(*task));
    }
  }
}

Poller::~Poller() { Stop(); }

// A task may be sleeping in stop_, in the board or on wanted_, so all three are woken before the
// first join. It must not be called from a feed's task, which would join itself. A second call
// finds nothing left to join.
void Poller::Stop() {
  stop_.Stop();
  board_.Stop();
  {
    std::lock_guard lock(wantMu_);
    stopped_ = true;
  }
  wanted_.notify_all();
  for (auto& task : tasks_) {
    if (task.joinable()) task.join();
  }
}

bool Poller::waitForNext(Clock::SteadyTime asked, const Error* failure) {
  if (failure != nullptr && failure->retryAfter) {
    return stop_.WaitFor(NextFetchPause(timings_.pollCycle, failure));
  }
  // The time since the request began is taken off: with a cycle of 5 s, one that took 2 s leaves 3
  // s to wait, and one that took 7 s leaves none.
  auto took = std::chrono::duration_cast<Duration>(clock_.Now() - asked);
  return stop_.WaitFor(std::max(Duration::zero(), timings_.pollCycle - took));
}

void Poller::told(Feed feed, const FeedHealth& health) {
  if (health_ && !stop_.Stopped()) health_(feed, health);
}

void Poller::runList(Feed list) {
  const auto network = network_.ForTask(timings_.feedRequestLimit, stop_);
  FeedWatch watch(list, clock_);
  while (!stop_.Stopped()) {
    auto asked = clock_.Now();
    service::Reply body =
        list == Feed::kTextList ? network->TextGameList() : network->JsonGameList();
    // A request cut short by the stop is not counted as a failure of the list.
    if (stop_.Stopped()) return;
    auto games = Games(list, body);
    // Only the vector is moved out; `games` still holds a value, so the tests of it below stay
    // true.
    bool keeping = board_.Update(list, games ? std::optional(std::move(*games)) : std::nullopt);
    told(list, games ? watch.Succeeded()
                     : watch.Failed(games.error(), keeping,
                                    keeping ? "; its games are from its last good answer" : ""));
    if (waitForNext(asked, games ? nullptr : &games.error())) return;
  }
}

void Poller::WantDetails() {
  {
    std::lock_guard lock(wantMu_);
    lastWanted_ = clock_.Now();
  }
  wanted_.notify_all();
}

bool Poller::waitForInterest() {
  std::unique_lock lock(wantMu_);
  // No timeout is needed: passing time can only end the interest, and WantDetails() and Stop()
  // both notify.
  wanted_.wait(lock, [&] {
    return stopped_ || (lastWanted_ && clock_.Now() - *lastWanted_ < timings_.detailsInterest);
  });
  return stopped_;
}

std::optional<Clock::SteadyTime> Poller::DetailsAwaitedSince() const {
  std::lock_guard lock(awaitedMu_);
  return detailsAwaited_;
}

void Poller::runGameInfo() {
  const auto network =
      network_.ForTask({timings_.gameInfoRequestLimit, timings_.gameInfoSilenceLimit}, stop_);
  FeedWatch watch(Feed::kGameInfo, clock_);
  std::optional<std::pair<size_t, size_t>> last;  // the last good answer's size and digest
  while (!stop_.Stopped()) {
    if (waitForInterest()) return;  // nobody looks at them: the network is not asked
    auto asked = clock_.Now();
    {
      std::lock_guard lock(awaitedMu_);
      // Kept across timeouts: asked at 0 s, timed out and asked again at 2 s, the wait still dates
      // from 0 s.
      if (!detailsAwaited_) detailsAwaited_ = asked;
    }
    service::Reply info = readGameInfo(network->AllGames(), last);
    if (stop_.Stopped()) return;
    if (info || info.error().code != ErrorCode::kTimeout) {
      std::lock_guard lock(awaitedMu_);
      detailsAwaited_.reset();  // an answer came, good or not
    }
    // The page keeps showing the last good details.
    told(Feed::kGameInfo, info ? watch.Succeeded() : watch.Failed(info.error(), true));
    if (waitForNext(asked, info ? nullptr : &info.error())) return;
  }
}

service::Reply Poller::readGameInfo(service::Reply info,
                                    std::optional<std::pair<size_t, size_t>>& last) {
  if (!info) return info;
  // An answer like the last good one (a 304 gives it back whole) is not read again.
  std::pair seen{info->size(), std::hash<std::string>{}(*info)};
  // An empty `last` equals no answer, so the first is always read. A body the sink refuses leaves
  // `last` as it was and is offered again if it comes again.
  if (seen == last) return info;
  if (!gameInfo_(*info)) return Fail("its answer was not the game details");
  last = seen;
  return info;
}

}  // namespace quorvane::feeds
