// Round trip and throughput of small W3GS frames over loopback, directly and through a
// Connection, in one run. Prints the proxy/direct ratio. Loopback only.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>

#include "protocol/frame.h"
#include "session/connection.h"
#include "testkit/game_host.h"

namespace quorvane {
namespace {

using namespace std::chrono;
using protocol::Bytes;

// A game host that echoes every frame after the first (the join) back to its sender.
class EchoHost {
 public:
  EchoHost() : listener_(std::move(*TcpListener::Listen(0))) {
    thread_ = std::thread([this] {
      while (true) {
        auto conn = listener_->Accept();
        if (!conn) return;
        std::shared_ptr<TcpConnection> c = std::move(*conn);
        conns_.push_back(c);
        workers_.emplace_back([c] {
          bool first = true;
          while (auto f = protocol::readPacket(*c)) {
            if (!first) (void)c->WriteAll(*f);
            first = false;
          }
        });
      }
    });
  }
  ~EchoHost() {
    listener_->Close();
    thread_.join();
    for (auto& c : conns_) c->Close();
    for (auto& w : workers_) w.join();
  }
  int Port() const { return listener_->Port(); }

 private:
  std::unique_ptr<TcpListener> listener_;
  std::thread thread_;
  std::vector<std::shared_ptr<TcpConnection>> conns_;
  std::vector<std::thread> workers_;
};

Bytes Frame(std::uint32_t n) {
  Bytes f{0xF7, 0x26, 8, 0};
  protocol::Append(f, protocol::littleEndianUint32(n));
  return f;
}

Bytes Join(std::uint32_t uid) {
  Bytes f{0xF7, 0x1E, 0, 0};
  protocol::Append(f, protocol::littleEndianUint32(uid));
  protocol::Append(f, Bytes(11, 0));
  protocol::Append(f, Bytes{'b', 0, 0, 0, 0, 0});
  protocol::WriteUint16At(f, 2, static_cast<std::uint16_t>(f.size()));
  return f;
}

struct Figures {
  double medianUs, p99Us, framesPerSecond;
};

Figures Measure(TcpConnection& local) {
  std::vector<double> rtt;
  for (std::uint32_t i = 0; i < 1000; ++i) {
    auto start = steady_clock::now();
    (void)local.WriteAll(Frame(i));
    if (!protocol::readPacket(local)) break;
    rtt.push_back(duration<double, std::micro>(steady_clock::now() - start).count());
  }
  std::sort(rtt.begin(), rtt.end());
  // Throughput: a stream one way while its echo streams back the other way.
  constexpr std::uint32_t kStream = 200000;
  auto start = steady_clock::now();
  std::thread writer([&] {
    for (std::uint32_t i = 0; i < kStream; ++i) (void)local.WriteAll(Frame(i));
  });
  std::uint32_t got = 0;
  while (got < kStream && protocol::readPacket(local)) ++got;
  writer.join();
  double secs = duration<double>(steady_clock::now() - start).count();
  return {rtt[rtt.size() / 2], rtt[rtt.size() * 99 / 100], got / secs};
}

struct Lookup : lan::GameLookup {
  std::shared_ptr<const lan::GameInfo> game;
  std::shared_ptr<const lan::GameInfo> GetGame(std::uint32_t) override { return game; }
};

}  // namespace
}  // namespace quorvane

int main() {
  using namespace quorvane;
  EchoHost host;
  auto direct = std::move(*TcpConnection::Connect(Ipv4::Loopback(), host.Port(), seconds(2)));
  (void)direct->WriteAll(Join(1));
  Figures d = Measure(*direct);

  Lookup lookup;
  lan::GameInfo g;
  g.UID = 1;
  g.RemoteAddr = Ipv4::Loopback();
  g.RemotePort = host.Port();
  lookup.game = std::make_shared<const lan::GameInfo>(g);
  auto [proxySide, clientSide] = testkit::LoopbackPair();
  auto conn = session::Connection::NewConnection(lookup, std::move(proxySide), "b", 1);
  (void)clientSide->WriteAll(Join(1));
  Figures p = Measure(*clientSide);
  conn->Close();
  conn->Wait();

  std::printf("round trip, 1000 frames of 8 bytes (microseconds):\n");
  std::printf("  direct: median %.1f  p99 %.1f\n", d.medianUs, d.p99Us);
  std::printf("  proxy:  median %.1f  p99 %.1f\n", p.medianUs, p.p99Us);
  std::printf("  added by the proxy at the median: %.1f; ratio proxy/direct %.2f\n",
              p.medianUs - d.medianUs, p.medianUs / d.medianUs);
  std::printf("throughput, 200000 frames each way at once (frames per second each way):\n");
  std::printf("  direct: %.0f  proxy: %.0f  ratio proxy/direct %.2f\n", d.framesPerSecond,
              p.framesPerSecond, p.framesPerSecond / d.framesPerSecond);
  return 0;
}
