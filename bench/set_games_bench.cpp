// SetGames of typical game lists with the datagram sender replaced: cost per record, and the
// memory after many cycles (records older than the lifetime must really be freed).
#include <benchmark/benchmark.h>

#include <fstream>

#include "bench/typical_record.h"
#include "lan/host.h"
#include "testkit/fake_clock.h"

namespace quorvane::lan {
namespace {

class NullSender : public DatagramSender {
 public:
  Status SendTo(Ipv4, int, std::span<const std::uint8_t>) override { return {}; }
};

std::vector<RawGame> TypicalCycle(int n) {
  std::vector<RawGame> games;
  for (int i = 0; i < n; ++i) {
    games.push_back(RawGame{bench::TypicalRecord(i), i % 3 != 0});
  }
  return games;
}

long ResidentKiB() {
  std::ifstream statm("/proc/self/statm");
  long size = 0, resident = 0;
  statm >> size >> resident;
  return resident * 4;
}

struct Bench {
  NullSender sender;
  testkit::FakeClock clock{testkit::FakeClock::SteadyTime(std::chrono::hours(1))};
  std::unique_ptr<Host> host;

  Bench() {
    HostOptions o;
    o.sender = &sender;
    o.localAddresses = [] { return std::vector<Ipv4>{Ipv4{{192, 168, 1, 5}}, Ipv4::Loopback()}; };
    o.clock = &clock;
    host = std::move(*Host::NewHost(0, 30, std::move(o)));
  }
  void Cycle(std::vector<RawGame> games) {
    host->SetGames(std::move(games));
    clock.Advance(std::chrono::seconds(5));  // the poller's cycle
  }
};

void BM_SetGames1000(benchmark::State& state) {
  Bench b;
  const auto games = TypicalCycle(1000);
  for (auto _ : state) b.Cycle(games);
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_SetGames1000)->Unit(benchmark::kMicrosecond);

void BM_MemoryOver10000Cycles(benchmark::State& state) {
  for (auto _ : state) {
    Bench b;
    const auto games = TypicalCycle(100);
    for (int i = 0; i < 200; ++i) b.Cycle(games);  // past the lifetime: the table is full
    long before = ResidentKiB();
    for (int i = 0; i < 10000; ++i) b.Cycle(games);
    state.counters["rss_growth_KiB"] = static_cast<double>(ResidentKiB() - before);
    state.counters["records_kept"] = static_cast<double>(b.host->ListGames().size());
  }
}
BENCHMARK(BM_MemoryOver10000Cycles)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quorvane::lan

BENCHMARK_MAIN();
