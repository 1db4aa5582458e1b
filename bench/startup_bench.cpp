// How heavy the headless client is: time from start to its first HTTP reply, its resident
// memory once idle, and while it relays one game. Runs `quorvane --headless` several times and
// prints the medians. Everything it talks to is on loopback (fake services, a scripted game
// host); run it inside a network namespace of its own, as the advertiser broadcasts:
//   unshare -n sh -c 'ip link set lo up && build/default/bench/startup_bench'
// Usage: startup_bench [PATH_TO_QUORVANE] [RUNS]
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "base/hex.h"
#include "headless_client.h"
#include "protocol/bytes.h"
#include "simnet/fake_services.h"
#include "simnet/game_host.h"
#include "simnet/records.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Run {
  double firstReplyMs = 0;
  long idleRssKb = 0;
  long relayRssKb = 0;
};

using quorvane::bench::RssKb;
using quorvane::protocol::Bytes;

Bytes ReqJoin(std::uint32_t uid) {
  Bytes f{0xF7, 0x1E, 0, 0};
  quorvane::protocol::Append(f, quorvane::protocol::LittleEndianUint32(uid));
  quorvane::protocol::Append(f, Bytes{0, 0, 0, 0, 0, 0xE0, 0x17, 1, 2, 3, 4});
  quorvane::protocol::Append(f, std::string("bench"));
  quorvane::protocol::Append(f, Bytes{0, 0, 0, 0, 0, 2, 0, 0x17, 0xE0, 127, 0, 0, 1});
  quorvane::protocol::WriteUint16At(f, 2, static_cast<std::uint16_t>(f.size()));
  return f;
}

// Logs in through the API, lets the advertiser list one game hosted by `host`, joins it as the
// local game client would and keeps frames flowing both ways; the client's memory meanwhile.
long RelayRss(pid_t pid, const std::string& launchKey, const std::string& url,
              quorvane::simnet::ScriptedGameHost& host) {
  httplib::Client api(url);
  httplib::Headers key{{"X-Quorvane-Key", launchKey}};
  if (!api.Post("/login", key, "username=bench&password=x", "application/x-www-form-urlencoded")) {
    return -1;
  }
  std::unique_ptr<quorvane::TcpConnection> conn;
  for (int i = 0; i < 200 && !conn; ++i) {  // the listener binds shortly after the login
    auto c = quorvane::TcpConnection::Connect(quorvane::Ipv4::Loopback(), 7112, std::nullopt);
    if (c)
      conn = std::move(*c);
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (!conn) return -1;
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the first game list is in
  quorvane::simnet::FakeLocalClient local(std::move(conn));
  local.Send(ReqJoin(1));
  if (!host.WaitForJoin()) return -1;
  host.Send(Bytes{0xF7, 0x09, 9, 0, 2, 0, 9, 9, 2});  // the slot table
  for (std::uint32_t n = 0; n < 2000; ++n) {
    Bytes action{0xF7, 0x0C, 10, 0, 0, 0};
    quorvane::protocol::Append(action, quorvane::protocol::LittleEndianUint32(n));
    host.Send(action);
    local.Send(Bytes{0xF7, 0x26, 8, 0, 1, 2, 3, 4});
  }
  host.WaitForReceived(2000);
  return RssKb(pid);
}

Run Once(const std::string& binary, quorvane::simnet::FakeServices& services,
         quorvane::simnet::ScriptedGameHost& host) {
  auto start = Clock::now();
  auto client = quorvane::bench::HeadlessClient::Start(binary, services);
  Run run;
  httplib::Client api(client.url);
  while (!api.Get("/")) std::this_thread::sleep_for(std::chrono::microseconds(200));
  run.firstReplyMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // idle: start-up work is done
  run.idleRssKb = RssKb(client.pid);
  run.relayRssKb = RelayRss(client.pid, client.key, client.url, host);
  client.Stop();
  return run;
}

template <typename T>
T Median(std::vector<T> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

static int Measure(int argc, char** argv) {
  std::string binary = argc > 1 ? argv[1] : QUORVANE_BINARY;
  int runs = argc > 2 ? std::atoi(argv[2]) : 7;
  std::vector<double> replies;
  std::vector<long> rss, relay;
  for (int i = 0; i < runs; ++i) {
    quorvane::simnet::FakeServices services;
    quorvane::simnet::ScriptedGameHost host;
    quorvane::simnet::RecordSpec spec;
    spec.address = quorvane::Ipv4::Loopback();
    spec.port = static_cast<std::uint16_t>(host.Port());
    spec.name = "bench game";
    services.Set("/corv-login", {.body = R"({"name":"bench","session_key":1,"war3version":30})"});
    services.Set("/tolvalink/list.php",
                 {.body = quorvane::EncodeHexLower(quorvane::simnet::BuildRecord(spec))});
    services.Set("/games", {.body = "[]"});
    services.Set("/tolvalink/quorvane_thirdpartymap.php", {.body = "203.0.113.250 Test-Bot\n"});
    Run r = Once(binary, services, host);
    replies.push_back(r.firstReplyMs);
    rss.push_back(r.idleRssKb);
    relay.push_back(r.relayRssKb);
  }
  std::printf("runs: %d\nstart to first HTTP reply, median: %.1f ms\n", runs, Median(replies));
  std::printf("idle resident memory, median: %.1f MB\n", static_cast<double>(Median(rss)) / 1024.0);
  std::printf("resident memory relaying one game, median: %.1f MB\n",
              static_cast<double>(Median(relay)) / 1024.0);
  return 0;
}

int main(int argc, char** argv) {
  try {
    return Measure(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "startup_bench: %s\n", e.what());
    return 1;
  }
}
