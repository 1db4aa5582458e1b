// What pages and game lists cost the client, the whole process as the kernel counts it:
// N pages poll /games as the page does (once a second, without the answer's tag) while the
// client lists GAMES games (300 by default, with long details: an answer of about 1.2 MB); the
// client's CPU share, its CPU time per poll cycle and its resident memory while they poll, and
// its memory after they stop. With 0 pages and 20000 games: what a cycle of big lists costs.
// Everything is on loopback; run it inside a network namespace of its own:
//   unshare -n sh -c 'ip link set lo up && build/default/bench/pages_bench 8'
//   unshare -n sh -c 'ip link set lo up && build/default/bench/pages_bench 0 30 20000'
// Usage: pages_bench [PAGES] [SECONDS_OF_POLLING] [GAMES] [PATH_TO_QUORVANE]
#include <httplib.h>
#include <zlib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "base/hex.h"
#include "headless_client.h"
#include "net/socket.h"
#include "simnet/records.h"

namespace {

using namespace quorvane;
using namespace std::chrono_literals;
using simnet::FakeReply;

constexpr auto kPollCycle = 5s;  // the client's

// Both lists hold `games` records (the JSON list as hex strings); the details one entry each.
// Each is served gzipped once, as a web server sends a list it keeps (the fake's library would
// otherwise compress every answer anew at its slowest setting): what is measured is the client
// unpacking and reading them.
FakeReply Gzipped(const std::string& body) {
  z_stream z{};
  deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, body.size()) + 32, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(body.data()));
  z.avail_in = static_cast<uInt>(body.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return {.body = std::move(out),
          .contentType = "application/octet-stream",  // as it is: never compressed again
          .headers = {{"Content-Encoding", "gzip"}}};
}
void ListGames(simnet::FakeServices& services, int games) {
  std::string list, hive = "[", details = "[";
  for (int i = 0; i < games; ++i) {
    simnet::RecordSpec spec;
    spec.address = Ipv4{{192, 0, 2, 1}};  // a server of the network's, in Montreal
    spec.name = "G" + std::to_string(i);  // short: 20,000 of them fit the lists' bound
    spec.hostCounter = 0x01000002 + static_cast<std::uint32_t>(i);
    std::string hex = EncodeHexLower(simnet::BuildRecord(spec));
    list += hex + "\n";
    hive += (i > 0 ? ",\"" : "\"") + hex + "\"";
    if (i > 0) details += ",";
    details += R"({"id":)" + std::to_string(i) + R"(,"bot_id":150,"location":"Montreal","name":")" +
               spec.name + R"(","map":")" + std::string(3600, 'm') +
               R"(","host":"bench","slots_taken":3,"slots_total":10,"uptime":"5m"})";
  }
  services.Set("/tolvalink/list.php", Gzipped(list));
  services.Set("/games", Gzipped(hive + "]"));
  services.Set("/tolvalink/quorvane_thirdpartymap.php", {.body = "203.0.113.250 SomeBot\n"});
  services.Set("/allgames", Gzipped(details + "]"));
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

// The game in its LAN screen: it listens on UDP 6112 and reads what the advertiser sends (with
// nobody there, every datagram would come back as an ICMP error, which the game spares).
class LanScreen {
 public:
  LanScreen() : socket_(std::move(*UdpSocket::Open(6112, true))) {
    reader_ = std::thread([this] {
      std::uint8_t buffer[2048];
      while (socket_->ReceiveFrom(buffer)) ++datagrams_;
    });
  }
  ~LanScreen() {
    socket_->Close();
    reader_.join();
  }
  size_t Datagrams() const { return datagrams_; }

 private:
  std::unique_ptr<UdpSocket> socket_;
  std::atomic<size_t> datagrams_{0};
  std::thread reader_;
};

}  // namespace

int main(int argc, char** argv) {
  int pages = argc > 1 ? std::atoi(argv[1]) : 8;
  int seconds = argc > 2 ? std::atoi(argv[2]) : 10;
  int games = argc > 3 ? std::atoi(argv[3]) : 300;
  std::string binary = argc > 4 ? argv[4] : QUORVANE_BINARY;
  simnet::FakeServices services;
  ListGames(services, games);
  LanScreen screen;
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
  size_t datagramsFrom = screen.Datagrams();
  auto from = std::chrono::steady_clock::now();
  long peak = 0;
  for (int s = 0; s < seconds; ++s) {
    std::this_thread::sleep_for(1s);
    peak = std::max(peak, bench::RssKb(client.pid));
  }
  double cpu = (bench::CpuSeconds(client.pid) - cpuFrom) /
               std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
  long polled = bench::RssKb(client.pid);
  size_t datagrams = screen.Datagrams() - datagramsFrom;
  stop = true;
  for (auto& t : polling) t.join();
  std::printf("datagrams to the LAN screen: %zu a second\n",
              datagrams / static_cast<size_t>(std::max(1, seconds)));
  std::printf("games: %d, pages: %d, answer: %.2f MB, logged in and idle: %.1f MB\n", games, pages,
              static_cast<double>(answerBytes.load()) / 1e6, static_cast<double>(idle) / 1024.0);
  std::printf(
      "while polling: %.1f%% of a core (%.1f ms a %lld s cycle), %.1f MB resident (at "
      "most %.1f MB)\n",
      cpu * 100, cpu * 1000 * std::chrono::duration<double>(kPollCycle).count(),
      static_cast<long long>(kPollCycle.count()), static_cast<double>(polled) / 1024.0,
      static_cast<double>(peak) / 1024.0);
  auto stopped = std::chrono::steady_clock::now();
  for (int after : {5, 30, 60}) {
    std::this_thread::sleep_until(stopped + std::chrono::seconds(after));
    std::printf("%d s after the pages stopped: %.1f MB\n", after,
                static_cast<double>(bench::RssKb(client.pid)) / 1024.0);
    std::fflush(stdout);
  }
  client.Stop();
  return 0;
}
