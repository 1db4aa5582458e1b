// The health of the network's services.
#include "feeds/feed_health.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <iterator>

#include "base/log.h"
#include "service/failure_words.h"

namespace quorvane::feeds {

namespace {

// Turns fetch outcomes into a health record with a readable reason, and into log lines. Failed and
// Succeeded update the same health_ and return a reference to it, so a later call changes what an
// earlier caller still refers to. failureLogged_ links them: a recovery is logged only after a
// logged failure.
struct Names {
  std::string_view name, key;
};
// In the order of Feed.
constexpr Names kNames[] = {{"the text game list", "text_list"},
                            {"the JSON game list", "json_list"},
                            {"the game details", "game_info"},
                            {"the third-party bot list", "bot_list"},
                            {"the account service", "account"}};
// Checks only the count: a reordered Feed would still compile and mix up the names.
static_assert(std::size(kNames) == kFeeds.size());

std::int64_t UnixSeconds(Clock::WallTime at) {
  return std::chrono::duration_cast<std::chrono::seconds>(at.time_since_epoch()).count();
}

}  // namespace

std::string_view FeedName(Feed feed) { return kNames[static_cast<size_t>(feed)].name; }
std::string_view FeedKey(Feed feed) { return kNames[static_cast<size_t>(feed)].key; }

// retryAfter can lengthen the pause, never shorten it: with a pause of 30 s, a retryAfter of 5 s
// still gives 30 s. The clamp needs pause to be at most kMaxRetryAfter.
Duration NextFetchPause(Duration pause, const Error* failure) {
  if (failure == nullptr || !failure->retryAfter) return pause;
  return std::clamp<Duration>(*failure->retryAfter, pause, kMaxRetryAfter);
}

// Edits a copy, so the failure count and since carry over from the last record.
FeedHealth SlowDetails(FeedHealth last, bool haveLast) {
  last.ok = false;
  last.keeping = haveLast;
  last.reason = haveLast ? "The game details are slow to answer \u2014 the list shows their last "
                           "good answer"
                         : "The game details are slow to answer \u2014 the list is shown without "
                           "them";
  return last;
}

const FeedHealth& FeedWatch::Succeeded() {
  // Must come before health_ is replaced, since the line reports the old failure count.
  if (failureLogged_) {
    Log("[feeds] {} is back after {} failed {}", FeedName(feed_), health_.failures,
        health_.failures == 1 ? "attempt" : "attempts");
  }
  failureLogged_ = false;
  health_ = FeedHealth{.ok = true, .since = UnixSeconds(clock_.WallNow())};
  return health_;
}

const FeedHealth& FeedWatch::Failed(const Error& why, bool keeping, std::string_view more) {
  ++health_.failures;
  health_.ok = false;
  health_.keeping = keeping;
  std::string name(FeedName(feed_));
  // Needs a lower-case ASCII first letter, which every entry of kNames has: 't' becomes 'T'.
  name[0] = static_cast<char>(name[0] - 'a' + 'A');
  health_.reason = fmt::format("{} could not be loaded ({}) \u2014 retrying{}", name,
                               service::FailureWords(why), more);
  // Without a value from Count nothing is logged, though health_.failures has already grown.
  if (auto failures = failureLines_.Count(clock_.Now())) {
    failureLogged_ = true;
    Log("[feeds] {} could not be loaded: {}{}", FeedName(feed_), why.message,
        *failures > 1 ? fmt::format(" ({} failures since the last line)", *failures) : "");
  }
  return health_;
}

}  // namespace quorvane::feeds
