// The game list poller: each of the network's game lists, and the game details beside them, is
// fetched on a task of its own, every cycle; a list that hangs or fails delays nobody else. The
// lists' records go, as one list, to the advertiser whenever one of them has answered.
#pragma once

#include <array>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "base/stop_signal.h"
#include "base/timings.h"
#include "feeds/feed_health.h"
#include "feeds/list_bodies.h"
#include "service/network.h"

namespace quorvane::feeds {

// Whatever takes a cycle's records; the advertiser in the program.
class GameSink {
 public:
  virtual ~GameSink() = default;
  virtual void SetGames(std::vector<RawGame> rawGames) = 0;
};

// Takes the game-info service's answers (the page shows them beside the games); false for one
// that cannot be read as the game details, which then counts as a failed fetch.
using GameInfoSink = std::function<bool(const std::string& body)>;
// Takes each feed's health after each of its answers; called from the feeds' tasks.
using HealthSink = std::function<void(Feed feed, const FeedHealth& health)>;

// The two lists' games as last fetched. A list that fails keeps its last good games through
// kKeptFailures failed fetches, so that a flapping service does not make its games blink; then
// they go. Every hand-over re-advertises every game, so the two answers of a cycle go together:
// the first waits up to `grace` for the other's, and goes alone if it is late.
class GameBoard {
 public:
  static constexpr int kKeptFailures = 2;

  GameBoard(GameSink& sink, Duration grace) : sink_(sink), grace_(grace) {}
  // A list's games, or (none) a failed fetch; hands both lists' games to the sink. Returns
  // whether the list's last good games are still shown.
  bool Update(Feed list, std::optional<std::vector<RawGame>> games);
  // Hands the lists' last games over again, at once (once they have been handed over): what
  // the sink makes of them has changed, as when the third-party bot list has come.
  void HandOverAgain();
  // Ends the waits for the other list at once.
  void Stop();

 private:
  struct List {
    std::vector<RawGame> games;
    int failures = 0;
    bool fresh = false;  // answered since the last hand-over
  };
  void handOver();  // under mu_

  GameSink& sink_;
  const Duration grace_;
  std::mutex mu_;  // one hand-over at a time, so that the sink gets them in order
  std::condition_variable handOverDone_;
  std::array<List, 2> lists_;
  bool handedOver_ = false;  // at least once
  bool stopping_ = false;
};

// The feeds' tasks; stopping ends the requests under way and joins the tasks. `network`
// outlives the poller. List requests are limited to `timings.feedRequestLimit` each, the game
// details' to `timings.gameInfoRequestLimit` (and `timings.gameInfoSilenceLimit` without a
// byte). Each feed is asked a cycle after its last request began, or at once when that one took
// longer; a server's Retry-After counts from its answer.
class Poller {
 public:
  Poller(GameSink& host, const service::Network& network, Timings timings,
         GameInfoSink gameInfo = {}, HealthSink health = {}, const Clock& clock = SystemClock());
  ~Poller();
  Poller(const Poller&) = delete;
  Poller& operator=(const Poller&) = delete;

  void Stop();
  // The advertiser takes the last games again: the third-party bot list has come, and the games
  // it held back go out now rather than at the next cycle.
  void HandOverAgain() { board_.HandOverAgain(); }
  // A page looks at the game details (only the page shows them): they are fetched at once if no
  // page did lately, then once a cycle until none has asked for `timings.detailsInterest`.
  void WantDetails();
  // Since when the game details have been asked for without an answer (requests that timed out
  // one after the other count as one wait); none while none is awaited.
  std::optional<Clock::SteadyTime> DetailsAwaitedSince() const;

 private:
  void runList(Feed list);
  void runGameInfo();
  // `info` as the game details sink takes it: a failure when it cannot be read. `last` names
  // the last good answer, which is not read again.
  service::Reply readGameInfo(service::Reply info, std::optional<std::pair<size_t, size_t>>& last);
  bool waitForInterest();  // true when stopped
  // Waits until the feed's next fetch is due, its last having begun at `asked`; true when
  // stopped.
  bool waitForNext(Clock::SteadyTime asked, const Error* failure);
  void told(Feed feed, const FeedHealth& health);

  const service::Network& network_;
  const Timings timings_;
  const Clock& clock_;
  const GameInfoSink gameInfo_;
  const HealthSink health_;
  GameBoard board_;
  StopSignal stop_;
  std::mutex wantMu_;
  std::condition_variable wanted_;
  std::optional<Clock::SteadyTime> lastWanted_;  // under wantMu_
  bool stopped_ = false;                         // under wantMu_
  mutable std::mutex awaitedMu_;
  std::optional<Clock::SteadyTime> detailsAwaited_;  // under awaitedMu_
  std::vector<std::thread> tasks_;
};

}  // namespace quorvane::feeds
