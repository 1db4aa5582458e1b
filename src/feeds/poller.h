// The game list poller: every cycle it fetches the network's two game lists and hands all their
// records, as one list, to the advertiser.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/stop_signal.h"
#include "base/timings.h"
#include "protocol/raw_game.h"
#include "service/network.h"

namespace quorvane::feeds {

using protocol::RawGame;

// Whatever takes a cycle's records; the advertiser in the program.
class GameSink {
 public:
  virtual ~GameSink() = default;
  virtual void SetGames(std::vector<RawGame> rawGames) = 0;
};

// The text list: one hex record per line; blank lines skipped, surrounding blanks trimmed.
// The bodies of the two game lists: one hex record a line, and a JSON array of hex texts. Never
// fail: what does not parse gives no games (the JSON list's errors are logged).
std::vector<RawGame> ParseTolvaLinkGames(std::string_view body);
std::vector<RawGame> ParseHiveGames(const std::string& body);

// Fetch and parse the two lists; a list that cannot be fetched is logged and gives no games.
std::vector<RawGame> FetchTolvaLinkGames(const service::Network& network);
// The JSON list: an array of hex strings, each one record.
std::vector<RawGame> FetchHiveGames(const service::Network& network);

// Takes the game-info service's answer of a cycle (the page shows it beside the games); not
// called when it could not be fetched.
using GameInfoSink = std::function<void(const std::string& body)>;
// Takes how a cycle went: none when the network's game lists were reached (either of them),
// else why neither came.
using HealthSink = std::function<void(const std::optional<std::string>& failure)>;

// Runs cycles until `stop` is signalled: the first at once, then `timings.pollCycle` after the
// end of the previous one. Each cycle fetches the game-info answer for `gameInfo`, when there is
// one, and the two game lists for `host`. Feed requests are limited to
// `timings.feedRequestLimit` each, and a stop ends the one under way.
void RunList(GameSink& host, const service::Network& network, const Timings& timings,
             StopSignal& stop, const GameInfoSink& gameInfo = {}, const HealthSink& health = {});

// RunList on a task of its own; stopping joins the task. `network` outlives the poller.
class Poller {
 public:
  Poller(GameSink& host, const service::Network& network, Timings timings,
         GameInfoSink gameInfo = {}, HealthSink health = {});
  ~Poller();
  Poller(const Poller&) = delete;
  Poller& operator=(const Poller&) = delete;

  void Stop();

 private:
  StopSignal stop_;
  std::thread thread_;
};

}  // namespace quorvane::feeds
