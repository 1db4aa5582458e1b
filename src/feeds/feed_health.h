// How each of the network's services is doing, in a player's words, and the log lines of its
// changes: one when it starts failing (then at most one a minute while it goes on failing, with
// the count), one when it is back.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/error.h"
#include "base/line_limit.h"
#include "base/timings.h"

namespace quorvane::feeds {

enum class Feed { kTextList, kJsonList, kGameInfo, kBotList, kAccount };
inline constexpr std::array kFeeds = {Feed::kTextList, Feed::kJsonList, Feed::kGameInfo,
                                      Feed::kBotList, Feed::kAccount};

// "the text game list", as a sentence names it.
std::string_view FeedName(Feed feed);
// "text_list": its key in the page's JSON.
std::string_view FeedKey(Feed feed);

struct FeedHealth {
  bool ok = true;          // its last answer was good, or it has not been asked yet
  std::int64_t since = 0;  // unix seconds of its last good answer; 0: none yet
  std::string reason;      // why not, in a player's words; empty while ok
  int failures = 0;        // answers that failed in a row
  bool keeping = false;    // its last good games are still shown
};

// When a feed that failed asks again: after its pause, or later when the server asked for that
// (Retry-After), but never later than kMaxRetryAfter.
inline constexpr auto kMaxRetryAfter = std::chrono::minutes(5);
Duration NextFetchPause(Duration pause, const Error* failure);

// The game details' health while a request for them has gone unanswered too long: named as
// slow, the games shown without them (or with their last good answer, `haveLast`).
FeedHealth SlowDetails(FeedHealth last, bool haveLast);

// One feed's health as its answers come.
class FeedWatch {
 public:
  explicit FeedWatch(Feed feed, const Clock& clock = SystemClock()) : feed_(feed), clock_(clock) {}

  const FeedHealth& Succeeded();
  // `keeping`: its last good games are still shown; `more`: what the player should know beyond
  // the failure (appended to the reason).
  const FeedHealth& Failed(const Error& why, bool keeping, std::string_view more = {});
  const FeedHealth& Health() const { return health_; }

 private:
  Feed feed_;
  const Clock& clock_;
  FeedHealth health_;
  LineLimit failureLines_{std::chrono::minutes(1)};
  bool failureLogged_ = false;  // since the last good answer
};

}  // namespace quorvane::feeds
