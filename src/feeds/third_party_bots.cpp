// The third-party bot list.
#include "feeds/third_party_bots.h"

#include <algorithm>

#include "base/log.h"
#include "base/text.h"
#include "net/ipv4.h"

namespace quorvane::feeds {

// Recognises a bot list, and fetches one in a loop that ends at the first list stored or at a
// stop. The loop passes each answer through the line test before anything reaches the table, so a
// web page sent in its place leaves the table untouched.
bool IsBotList(std::string_view body) {
  auto botLine = [](std::string_view line) {
    if (line.ends_with('\r')) line.remove_suffix(1);
    auto parts = Split(line, ' ');
    return parts.size() == 2 && !parts[1].empty() && Ipv4::Parse(parts[0]).has_value();
  };
  auto lines = Split(WithoutByteOrderMark(body), '\n');
  return std::any_of(lines.begin(), lines.end(), botLine);
}

void LoadThirdPartyBots(tables::ThirdPartyBots& bots, const service::Network& network,
                        const StopSignal& stop, const Timings& timings,
                        const std::function<void(const FeedHealth&)>& health) {
  const auto limited = network.ForTask(timings.feedRequestLimit, stop);
  FeedWatch watch(Feed::kBotList);
  Duration pause = timings.botListRetryFirst;
  while (!stop.Stopped()) {
    auto body = limited->ThirdPartyBots();
    // A stop may arrive during the request; its outcome is then neither stored nor reported as a
    // failure.
    if (stop.Stopped()) return;
    if (body && IsBotList(*body)) {
      bots.Store(WithoutByteOrderMark(*body));
      Log("[main] the third-party bot list is loaded");
      if (health) health(watch.Succeeded());
      return;
    }
    Error why = body ? Error{.message = "its answer was not a bot list"} : body.error();
    if (health) health(watch.Failed(why, false));
    if (stop.WaitFor(NextFetchPause(pause, &why))) return;
    // Doubles our own pause, not one the server asked for: from 10 ms with a maximum of 40 ms it
    // goes 10, 20, 40, 40.
    pause = std::min(pause * 2, timings.botListRetryMax);
  }
}

}  // namespace quorvane::feeds
