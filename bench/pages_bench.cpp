// What pages cost the client: N pages poll /games as the page does (once a second, without the
// answer's tag) while the client lists 300 games with long details (an answer of about 1.2 MB);
// the client's CPU share and resident memory while they poll, and its memory after they stop.
// Everything is on loopback; run it inside a network namespace of its own:
//   unshare -n sh -c 'ip link set lo up && build/default/bench/pages_bench 8'
// Usage: pages_bench [PAGES] [SECONDS_OF_POLLING] [PATH_TO_QUORVANE]
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "base/hex.h"
#include "headless_client.h"
#include "simnet/records.h"

namespace {

using namespace quorvane;
using namespace std::chrono_literals;

constexpr int kGames = 300;

void ListGames(simnet::FakeServices& services) {
  std::string list, details = "[";
  for (int i = 0; i < kGames; ++i) {
    simnet::RecordSpec spec;
    spec.address = Ipv4{{192, 0, 2, 1}};  // a server of the network's, in Montreal
    spec.name = "Bench game #" + std::to_string(i);
    spec.hostCounter = 0x01000002 + static_cast<std::uint32_t>(i);
    list += EncodeHexLower(simnet::BuildRecord(spec)) + "\n";
    if (i > 0) details += ",";
    details += R"({"id":)" + std::to_string(i) + R"(,"bot_id":150,"location":"Montreal","name":")" +
               spec.name + R"(","map":")" + std::string(3600, 'm') +
               R"(","host":"bench","slots_taken":3,"slots_total":10,"uptime":"5m"})";
  }
  services.Set("/tolvalink/list.php", {.body = list});
  services.Set("/tolvalink/quorvane_thirdpartymap.php", {.body = "203.0.113.250 SomeBot\n"});
  services.Set("/allgames", {.body = details + "]", .contentType = "application/json"});
  services.Set("/corv-login", {.body = R"({"name":"bench","session_key":1,"war3version":30})",
                               .contentType = "application/json"});
}

// One page: /games once a second, as the page asks it without a tag.
void Page(const bench::HeadlessClient& client, const std::atomic<bool>& stop,
          std::atomic<size_t>& answerBytes) {
  httplib::Client api(client.url);
  httplib::Headers key{{"X-Quorvane-Key", client.key}};
  while (!stop) {
    auto began = std::chrono::steady_clock::now();
    if (auto r = api.Post("/games", key, "", "application/x-www-form-urlencoded")) {
      answerBytes = r->body.size();
    }
    std::this_thread::sleep_until(began + 1s);
  }
}

}  // namespace

int main(int argc, char** argv) {
  int pages = argc > 1 ? std::atoi(argv[1]) : 8;
  int seconds = argc > 2 ? std::atoi(argv[2]) : 10;
  std::string binary = argc > 3 ? argv[3] : QUORVANE_BINARY;
  simnet::FakeServices services;
  ListGames(services);
  auto client = bench::HeadlessClient::Start(binary, services);
  httplib::Client api(client.url);
  httplib::Headers key{{"X-Quorvane-Key", client.key}};
  api.Post("/login", key, "username=bench&password=x", "application/x-www-form-urlencoded");
  std::this_thread::sleep_for(3s);  // the lists and the details are in
  long idle = bench::RssKb(client.pid);
  std::atomic<bool> stop{false};
  std::atomic<size_t> answerBytes{0};
  std::vector<std::thread> polling;
  for (int i = 0; i < pages; ++i) {
    polling.emplace_back([&] { Page(client, stop, answerBytes); });
  }
  std::this_thread::sleep_for(2s);  // every page has had an answer
  double cpuFrom = bench::CpuSeconds(client.pid);
  auto from = std::chrono::steady_clock::now();
  long peak = 0;
  for (int s = 0; s < seconds; ++s) {
    std::this_thread::sleep_for(1s);
    peak = std::max(peak, bench::RssKb(client.pid));
  }
  double cpu = (bench::CpuSeconds(client.pid) - cpuFrom) /
               std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
  long polled = bench::RssKb(client.pid);
  stop = true;
  for (auto& t : polling) t.join();
  std::printf("pages: %d, answer: %.2f MB, logged in and idle: %.1f MB\n", pages,
              static_cast<double>(answerBytes.load()) / 1e6, static_cast<double>(idle) / 1024.0);
  std::printf("while polling: %.1f%% of a core, %.1f MB resident (at most %.1f MB)\n", cpu * 100,
              static_cast<double>(polled) / 1024.0, static_cast<double>(peak) / 1024.0);
  for (int after : {5, 30, 60}) {
    static int waited = 0;
    std::this_thread::sleep_for(std::chrono::seconds(after - waited));
    waited = after;
    std::printf("%d s after the pages stopped: %.1f MB\n", after,
                static_cast<double>(bench::RssKb(client.pid)) / 1024.0);
    std::fflush(stdout);
  }
  client.Stop();
  return 0;
}
