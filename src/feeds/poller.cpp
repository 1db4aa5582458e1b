// The game list poller.
#include "feeds/poller.h"

#include <nlohmann/json.hpp>

#include "base/hex.h"
#include "base/log.h"
#include "base/text.h"
#include "base/threads.h"
#include "service/reply_limits.h"

namespace quorvane::feeds {
namespace {

using protocol::Bytes;

}  // namespace

std::vector<RawGame> ParseTolvaLinkGames(std::string_view body) {
  std::vector<RawGame> games;
  while (true) {
    size_t nl = body.find('\n');
    std::string_view line = TrimSpace(body.substr(0, nl));
    if (!line.empty()) {
      if (games.size() == service::kMaxRecordsPerCycle) {
        Log("[poller] the text game list holds more than {} records; the rest are dropped",
            service::kMaxRecordsPerCycle);
        break;
      }
      games.push_back(RawGame{DecodeHexLenient(line), true});
    }
    if (nl == std::string_view::npos) break;
    body.remove_prefix(nl + 1);
  }
  return games;
}

namespace {

std::vector<RawGame> TolvaLinkGames(const service::Reply& body) {
  if (!body) {
    Log("error listing tolvalink games: {}", body.error().message);
    return {};
  }
  return ParseTolvaLinkGames(*body);
}

std::vector<RawGame> HiveGames(const service::Reply& body) {
  if (!body) {
    Log("error listing hive games: {}", body.error().message);
    return {};
  }
  return ParseHiveGames(*body);
}

}  // namespace

std::vector<RawGame> FetchTolvaLinkGames(const service::Network& network) {
  return TolvaLinkGames(network.TextGameList());
}

std::vector<RawGame> FetchHiveGames(const service::Network& network) {
  return HiveGames(network.JsonGameList());
}

std::vector<RawGame> ParseHiveGames(const std::string& body) {
  auto [json, dropped] = service::ParseBoundedJson(body, service::kMaxRecordsPerCycle);
  if (dropped > 0) {
    Log("[poller] the JSON game list holds {} records more than {}; they are dropped", dropped,
        service::kMaxRecordsPerCycle);
  }
  if (json.is_null()) return {};  // "null" decodes to no games; so does nothing else
  bool valid = !json.is_discarded() && json.is_array();
  // A null element decodes to an empty text, as a string field left unset would.
  for (const auto& item : json) valid = valid && (item.is_string() || item.is_null());
  if (!valid) {
    Log("error decoding hive games: {}", json.is_discarded()
                                             ? "invalid or too deeply nested JSON"
                                             : "the game list is not an array of strings");
    return {};
  }
  std::vector<RawGame> games;
  games.reserve(json.size());
  for (const auto& item : json) {
    games.push_back(RawGame{
        item.is_string() ? DecodeHexLenient(item.get_ref<const std::string&>()) : Bytes{}, false});
  }
  return games;
}

void RunList(GameSink& host, const service::Network& network, const Timings& timings,
             StopSignal& stop, const GameInfoSink& gameInfo, const HealthSink& health) {
  const auto feeds = network.ForTask(timings.feedRequestLimit, stop);
  while (!stop.Stopped()) {
    if (gameInfo) {
      service::Reply info = feeds->AllGames();
      if (info) {
        gameInfo(*info);
      } else if (!stop.Stopped()) {
        Log("[poller] the game-info list could not be fetched: {}", info.error().message);
      }
    }
    service::Reply text = feeds->TextGameList();
    service::Reply json = feeds->JsonGameList();
    std::vector<RawGame> games = TolvaLinkGames(text);
    std::vector<RawGame> hive = HiveGames(json);
    games.insert(games.end(), std::make_move_iterator(hive.begin()),
                 std::make_move_iterator(hive.end()));
    host.SetGames(std::move(games));
    // The network counts as reached when either list came; otherwise the first list says why.
    if (health && !stop.Stopped()) {
      health(text || json ? std::nullopt : std::optional<std::string>(text.error().message));
    }
    if (stop.WaitFor(timings.pollCycle)) return;
  }
}

Poller::Poller(GameSink& host, const service::Network& network, Timings timings,
               GameInfoSink gameInfo, HealthSink health) {
  auto task = TryStartThread("[poller]", [this, &host, &network, timings, gameInfo, health] {
    RunList(host, network, timings, stop_, gameInfo, health);
  });
  if (task) thread_ = std::move(*task);
}

Poller::~Poller() { Stop(); }

void Poller::Stop() {
  stop_.Stop();
  if (thread_.joinable()) thread_.join();
}

}  // namespace quorvane::feeds
