// The health of the network's services.
#include "feeds/feed_health.h"

#include <fmt/format.h>

#include "base/log.h"

namespace quorvane::feeds {

std::string_view FeedName(Feed feed) {
  switch (feed) {
    case Feed::kTextList:
      return "the text game list";
    case Feed::kJsonList:
      return "the JSON game list";
    case Feed::kGameInfo:
      return "the game details";
    case Feed::kBotList:
      return "the third-party bot list";
    case Feed::kAccount:
      break;
  }
  return "the account service";
}

std::string_view FeedKey(Feed feed) {
  switch (feed) {
    case Feed::kTextList:
      return "text_list";
    case Feed::kJsonList:
      return "json_list";
    case Feed::kGameInfo:
      return "game_info";
    case Feed::kBotList:
      return "bot_list";
    case Feed::kAccount:
      break;
  }
  return "account";
}

std::string PlayerWords(const Error& error) {
  const std::string& m = error.message;
  if (m.starts_with("HTTP ")) return "the server answered " + m.substr(5);
  if (error.code == ErrorCode::kTimeout) return "the server did not answer in time";
  if (m.find("too large") != std::string::npos) return "its answer was too large";
  if (m.starts_with("its answer")) return m;
  for (const char* broken :
       {"partial", "closed", "reset", "Recv failure", "Failure when receiving"}) {
    if (m.find(broken) != std::string::npos) return "the connection broke off";
  }
  return "the server could not be reached";
}

const FeedHealth& FeedWatch::Succeeded(std::int64_t now) {
  if (failureLogged_) {
    Log("[feeds] {} is back after {} failed {}", FeedName(feed_), health_.failures,
        health_.failures == 1 ? "attempt" : "attempts");
  }
  failureLogged_ = false;
  health_ = FeedHealth{.ok = true, .since = now};
  return health_;
}

const FeedHealth& FeedWatch::Failed(const Error& why, bool keeping, std::string_view more) {
  ++health_.failures;
  health_.ok = false;
  health_.keeping = keeping;
  health_.sessionEnded = why.code == ErrorCode::kUnauthorized;
  std::string name(FeedName(feed_));
  name[0] = static_cast<char>(name[0] - 'a' + 'A');
  health_.reason =
      fmt::format("{} could not be loaded ({}) \u2014 retrying{}", name, PlayerWords(why), more);
  if (auto failures = failureLines_.Count(LineLimit::Clock::now())) {
    failureLogged_ = true;
    Log("[feeds] {} could not be loaded: {}{}", FeedName(feed_), why.message,
        *failures > 1 ? fmt::format(" ({} failures since the last line)", *failures) : "");
  }
  return health_;
}

}  // namespace quorvane::feeds
