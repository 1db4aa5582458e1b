// One poll cycle's reading and advertising at 20, 2,000 and 20,000 games: both game lists and
// the game-info service's details parsed, and the lists' games handed to the advertiser (its
// datagram sender replaced). The CPU time a cycle costs follows what it reads.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "base/hex.h"
#include "bench/typical_record.h"
#include "feeds/list_bodies.h"
#include "lan/host.h"
#include "login/app_games.h"
#include "testkit/fake_clock.h"

namespace quorvane {
namespace {

class NullSender : public DatagramSender {
 public:
  Status SendTo(Ipv4, int, std::span<const std::uint8_t>) override { return {}; }
};

// The three answers of a cycle for `n` games, as the services send them.
struct Answers {
  std::string text, json, details;
  explicit Answers(int n) {
    json = "[";
    details = "[";
    for (int i = 0; i < n; ++i) {
      std::string hex = EncodeHexLower(bench::TypicalRecord(i));
      text += hex + "\n";
      json += (i ? ",\"" : "\"") + hex + "\"";
      details += fmt::format(
          "{}{{\"id\":{},\"bot_id\":{},\"location\":\"TolvaBot{}\",\"name\":\"[EU] DotA Allstars "
          "6.83d -ap #{}\",\"map\":\"DotA v6.83d.w3x\",\"host\":\"player{}\",\"slots_taken\":{},"
          "\"slots_total\":10,\"uptime\":\"{} min\",\"description\":\"Autohost by Tolva \\u00e9\","
          "\"tags\":[\"dota\",\"ap\"]}}",
          i ? "," : "", 100000 + i, i % 50, i % 50, i, i, i % 10, i % 90);
    }
    json += "]";
    details += "]";
  }
};

struct Advertiser {
  NullSender sender;
  testkit::FakeClock clock{testkit::FakeClock::SteadyTime(std::chrono::hours(1))};
  std::unique_ptr<lan::Host> host;
  Advertiser() {
    lan::HostOptions o;
    o.sender = &sender;
    o.localAddresses = [] { return std::vector<Ipv4>{Ipv4{{192, 168, 1, 5}}, Ipv4::Loopback()}; };
    o.clock = &clock;
    host = std::move(*lan::Host::NewHost(0, 30, std::move(o)));
  }
};

void BM_Cycle(benchmark::State& state) {
  const Answers answers(static_cast<int>(state.range(0)));
  Advertiser a;
  for (auto _ : state) {
    auto text = feeds::ParseTolvaLinkGames(answers.text);
    auto json = feeds::ParseHiveGames(answers.json);
    auto details = login::ParseAppGames(answers.details);
    if (!text || !json || !details) state.SkipWithError("an answer did not read");
    std::vector<protocol::RawGame> games = std::move(*text);
    games.insert(games.end(), json->begin(), json->end());
    a.host->SetGames(std::move(games));
    a.clock.Advance(std::chrono::seconds(5));
  }
  state.counters["details_MB"] = static_cast<double>(answers.details.size()) / 1e6;
}
BENCHMARK(BM_Cycle)->Arg(20)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);

void BM_Details(benchmark::State& state) {
  const Answers answers(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(login::ParseAppGames(answers.details));
}
BENCHMARK(BM_Details)->Arg(20000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quorvane

BENCHMARK_MAIN();
