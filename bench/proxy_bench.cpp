// Round trip and throughput of 16-byte W3GS frames over loopback, side by side in one run:
// directly to an echoing game host, through a bare relay that copies bytes without reading them
// (as socat would), and through the client's relay with disconnect protection armed. Each figure
// is the median of several runs. Then a paced host that never answers the offer of protection:
// how long the player's first frame is held, and the round trips of its first 10 s, directly
// and through the relay. Loopback only.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <thread>

#include "base/memory.h"
#include "bench/bare_relay.h"
#include "bench/blast.h"
#include "bench/one_game.h"
#include "bench/socat_relay.h"
#include "protocol/bytes.h"
#include "protocol/frame.h"
#include "protocol/frame_assembler.h"
#include "protocol/frame_builder.h"
#include "protocol/gproxy_messages.h"
#include "protocol/w3gs_messages.h"
#include "session/connection.h"
#include "simnet/game_host.h"

namespace quorvane {
namespace {

using namespace std::chrono;
using protocol::Bytes;
namespace gps = protocol::gps;
namespace w3gs = protocol::w3gs;

constexpr int kRuns = 5;
constexpr int kRoundTrips = 2000;
constexpr std::uint32_t kStream = 400000;
constexpr std::uint32_t kBatch = 32;  // frames the streaming game writes at once

// Reads frames from `conn` in large reads; calls `each` for every frame until it returns false.
template <typename Each>
void ReadFrames(TcpConnection& conn, Each each) {
  protocol::FrameAssembler in;
  std::vector<std::uint8_t> buffer(64 << 10);
  while (true) {
    auto n = conn.ReadSome(buffer);
    if (!n || *n == 0) return;
    for (const Bytes& f : protocol::CutCopies(in, std::span(buffer).first(*n))) {
      if (!each(f)) return;
    }
  }
}

// A game host that lets the player in (a slot table naming it), grants disconnect protection,
// acknowledges the player's frames every 100, and echoes every other W3GS frame back at once.
class EchoHost {
 public:
  EchoHost() : listener_(std::move(*TcpListener::Listen(0, Ipv4::Loopback()))) {
    thread_ = std::thread([this] {
      while (auto conn = listener_->Accept()) {
        std::shared_ptr<TcpConnection> c = std::move(*conn);
        conns_.push_back(c);
        workers_.emplace_back([c] { serve(*c); });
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
  static void serve(TcpConnection& c) {
    protocol::FrameAssembler in;
    std::vector<std::uint8_t> buffer(64 << 10);
    std::uint32_t received = 0;
    while (true) {
      auto n = c.ReadSome(buffer);
      if (!n || *n == 0) return;
      Bytes out;
      for (const Bytes& frame : protocol::CutCopies(in, std::span(buffer).first(*n))) {
        const Bytes* f = &frame;
        if (gps::Is<gps::Init>(*f)) {
          protocol::Append(out, gps::Encode(gps::InitAnswer{6200, 1, 7, 2}));
        } else if ((*f)[0] == protocol::kW3gs && ++received == 1) {
          protocol::FrameBuilder slots(protocol::kW3gs, w3gs::kSlotInfoJoin);
          protocol::Append(out, slots.Uint16(0).Byte(1).Finish().value());
        } else if ((*f)[0] == protocol::kW3gs) {
          protocol::Append(out, *f);
          if (received % 100 == 0) protocol::Append(out, gps::Encode(gps::Ack{received}));
        }
      }
      if (!out.empty() && !c.WriteAll(out)) return;
    }
  }

  std::unique_ptr<TcpListener> listener_;
  std::thread thread_;
  std::vector<std::shared_ptr<TcpConnection>> conns_;
  std::vector<std::thread> workers_;
};

Bytes Frame(std::uint32_t n) {
  protocol::FrameBuilder f(protocol::kW3gs, w3gs::kOutgoingAction);
  return f.Uint32(n).Uint32(n).Uint32(n).Finish().value();  // 16 bytes
}

// Waits until the path echoes: the join has been let in (and, through the relay, protection has
// been granted, so that every frame after this is kept and acknowledged as in a real game).
void Settle(TcpConnection& game) {
  for (std::uint32_t i = 0;; ++i) {
    (void)game.WriteAll(Frame(i));
    bool echoed = false;
    game.SetReadDeadline(steady_clock::now() + milliseconds(200));
    ReadFrames(game, [&](const Bytes& f) {
      echoed = f.size() == 16;
      return !echoed;
    });
    game.SetReadDeadline(std::nullopt);
    if (echoed && i > 5) break;
  }
  game.SetReadDeadline(steady_clock::now() + milliseconds(100));  // echoes still on their way
  ReadFrames(game, [](const Bytes&) { return true; });
  game.SetReadDeadline(std::nullopt);
}

struct Figures {
  double medianUs = 0, framesPerSecond = 0;
};

double RoundTrip(TcpConnection& game) {
  std::vector<double> rtt;
  for (std::uint32_t i = 0; i < kRoundTrips; ++i) {
    auto start = steady_clock::now();
    (void)game.WriteAll(Frame(i));
    ReadFrames(game, [](const Bytes& f) { return f.size() != 16; });
    rtt.push_back(duration<double, std::micro>(steady_clock::now() - start).count());
  }
  std::nth_element(rtt.begin(), rtt.begin() + kRoundTrips / 2, rtt.end());
  return rtt[kRoundTrips / 2];
}

// A stream one way, in batches, while its echo streams back the other way.
double Throughput(TcpConnection& game) {
  auto start = steady_clock::now();
  std::thread writer([&] {
    Bytes batch;
    for (std::uint32_t i = 0; i < kStream; ++i) {
      protocol::Append(batch, Frame(i));
      if ((i + 1) % kBatch == 0) {
        (void)game.WriteAll(batch);
        batch.clear();
      }
    }
    if (!batch.empty()) (void)game.WriteAll(batch);
  });
  std::uint32_t got = 0;
  ReadFrames(game, [&](const Bytes& f) { return (got += f.size() == 16) < kStream; });
  writer.join();
  return got / duration<double>(steady_clock::now() - start).count();
}

Figures Measure(TcpConnection& game) {
  Settle(game);
  return {RoundTrip(game), Throughput(game)};
}

Figures Direct(EchoHost& host) {
  auto game = std::move(*TcpConnection::Connect(Ipv4::Loopback(), host.Port(), seconds(2)));
  (void)game->WriteAll(bench::OneGameJoin());
  return Measure(*game);
}

Figures Bare(EchoHost& host) {
  bench::BareRelay relay(host.Port());
  auto game = std::move(*TcpConnection::Connect(Ipv4::Loopback(), relay.Port(), seconds(2)));
  (void)game->WriteAll(bench::OneGameJoin());
  return Measure(*game);
}

Figures Socat(EchoHost& host) {
  bench::SocatRelay socat(host.Port());
  auto game = socat.Connect();
  if (!game) return {};
  (void)game->WriteAll(bench::OneGameJoin());
  return Measure(*game);
}

Figures Relayed(EchoHost& host) {
  bench::OneGameLookup lookup(host.Port());
  auto [relaySide, gameSide] = simnet::LoopbackPair();
  auto conn = session::Connection::NewConnection(lookup, std::move(relaySide), "b", 1);
  (void)gameSide->WriteAll(bench::OneGameJoin());
  Figures f = Measure(*gameSide);
  auto counters = conn->Snapshot();
  if (!counters.gproxy) std::fprintf(stderr, "protection was not armed\n");
  conn->Close();
  conn->Wait();
  return f;
}

// A host that does not speak GProxy++, as a game a player hosts from Warcraft III: a slot table
// for the join, then an action every 50 ms for 10 s, each of which the player answers. It
// measures how long the player's first frame took after the slot table (what the relay held it
// for the offer's answer) and the round trip of every action to its answer.
constexpr auto kPace = milliseconds(50);
constexpr auto kPacedFor = seconds(10);

struct PacedFigures {
  double heldMs = 0, p99Ms = 0, limitMs = 0;
};

class PacedHost {
 public:
  PacedHost() : listener_(std::move(*TcpListener::Listen(0, Ipv4::Loopback()))) {}
  int Port() const { return listener_->Port(); }

  PacedFigures Serve() {
    auto accepted = listener_->Accept();
    if (!accepted) return {};
    std::shared_ptr<TcpConnection> c = std::move(*accepted);
    auto join = protocol::ReadPacket(*c);  // the join
    auto joined = steady_clock::now();
    protocol::FrameBuilder slots(protocol::kW3gs, w3gs::kSlotInfoJoin);
    (void)c->WriteAll(slots.Uint16(0).Byte(1).Finish().value());
    auto slotsSent = steady_clock::now();
    std::vector<steady_clock::time_point> sent;
    std::mutex mu;
    std::atomic<bool> done{false};
    std::thread pacer([&] {
      auto next = steady_clock::now();
      while (steady_clock::now() - slotsSent < kPacedFor) {
        std::this_thread::sleep_until(next += kPace);
        protocol::FrameBuilder action(protocol::kW3gs, w3gs::kIncomingAction);
        std::uint32_t n = 0;
        {
          std::lock_guard lock(mu);
          n = static_cast<std::uint32_t>(sent.size());
          sent.push_back(steady_clock::now());
        }
        if (!c->WriteAll(action.Uint16(50).Uint16(0).Uint32(n).Finish().value())) break;
      }
      done = true;
      c->Close();
    });
    PacedFigures f;
    bool first = true;
    std::vector<double> rtt;
    ReadFrames(*c, [&](const Bytes& frame) {
      auto now = steady_clock::now();
      if (frame[0] != protocol::kW3gs) return true;  // the offer, unanswered
      if (first) f.heldMs = duration<double, std::milli>(now - slotsSent).count();
      first = false;
      auto n = protocol::ReadUint32At(frame, 4);
      std::lock_guard lock(mu);
      if (n && *n < sent.size())
        rtt.push_back(duration<double, std::milli>(now - sent[*n]).count());
      return true;
    });
    pacer.join();
    std::sort(rtt.begin(), rtt.end());
    f.p99Ms = rtt.empty() ? 0 : rtt[rtt.size() * 99 / 100];
    auto answered = duration_cast<Duration>(slotsSent - joined);
    f.limitMs = duration<double, std::milli>(
                    std::clamp(4 * answered, relay::kOfferAnswerFloor, Duration(seconds(3))))
                    .count();
    (void)join;
    return f;
  }

 private:
  std::unique_ptr<TcpListener> listener_;
};

// The player: a frame as soon as the slot table comes, then an answer to every action.
void Play(TcpConnection& game) {
  ReadFrames(game, [&](const Bytes& f) {
    if (w3gs::IsW3gs(f, w3gs::kSlotInfoJoin)) (void)game.WriteAll(Frame(0xFFFFFFFF));
    if (w3gs::IsW3gs(f, w3gs::kIncomingAction)) {
      (void)game.WriteAll(Frame(protocol::ReadUint32At(f, 8).value_or(0)));
    }
    return true;
  });
}

PacedFigures PacedDirect() {
  PacedHost host;
  std::thread player([&] {
    auto game = std::move(*TcpConnection::Connect(Ipv4::Loopback(), host.Port(), seconds(2)));
    (void)game->WriteAll(bench::OneGameJoin());
    Play(*game);
  });
  PacedFigures f = host.Serve();
  player.join();
  return f;
}

PacedFigures PacedRelayed() {
  PacedHost host;
  bench::OneGameLookup lookup(host.Port());
  auto [relaySide, gameSide] = simnet::LoopbackPair();
  auto conn = session::Connection::NewConnection(lookup, std::move(relaySide), "b", 1);
  std::shared_ptr<TcpConnection> game = std::move(gameSide);
  (void)game->WriteAll(bench::OneGameJoin());
  std::thread player([game] { Play(*game); });
  PacedFigures f = host.Serve();
  conn->Close();
  conn->Wait();
  game->Close();
  player.join();
  return f;
}

}  // namespace
}  // namespace quorvane

// "proxy_bench blast": the floods alone.
int main(int argc, char** argv) {
  using namespace quorvane;
  KeepTheHeapSmall();  // the heap as the client has it
  std::vector<std::string_view> args(argv + 1, argv + argc);
  if (!args.empty() && args[0] == "blast") {
    bench::ReportBlasts(std::span(args).subspan(1));
    return 0;
  }
  EchoHost host;
  enum { kDirect, kSocat, kBare, kRelay, kPaths };
  bool socat = bench::SocatRelay::Installed();
  std::vector<double> rtt[kPaths], fps[kPaths];
  for (int run = 0; run < kRuns; ++run) {
    Figures f[kPaths] = {Direct(host), socat ? Socat(host) : Figures{}, Bare(host), Relayed(host)};
    for (int i = 0; i < kPaths; ++i) {
      rtt[i].push_back(f[i].medianUs);
      fps[i].push_back(f[i].framesPerSecond);
    }
  }
  double r[kPaths], t[kPaths];
  for (int i = 0; i < kPaths; ++i) r[i] = bench::Median(rtt[i]), t[i] = bench::Median(fps[i]);
  std::printf("16-byte frames, median of %d runs%s\n", kRuns,
              socat ? "" : "; socat is not installed");
  std::printf(
      "round trip (median of %d, microseconds): direct %.1f  socat %.1f  bare relay %.1f  "
      "relay %.1f\n",
      kRoundTrips, r[kDirect], r[kSocat], r[kBare], r[kRelay]);
  std::printf("  relay/direct %.2f", r[kRelay] / r[kDirect]);
  if (socat) std::printf("  relay/socat %.2f (target <= 1.15)", r[kRelay] / r[kSocat]);
  std::printf(
      "\nthroughput (%u frames each way, frames per second): direct %.0f  socat %.0f  bare relay "
      "%.0f  relay %.0f\n",
      kStream, t[kDirect], t[kSocat], t[kBare], t[kRelay]);
  std::printf("  relay/bare relay %.2f\n", t[kRelay] / t[kBare]);
  PacedFigures direct = PacedDirect(), relayed = PacedRelayed();
  std::printf(
      "a host without GProxy++ (an action every 50 ms for 10 s, each answered):\n"
      "  the player's first frame held: direct %.1f ms  relay %.1f ms  (target <= the limit "
      "%.0f ms + 20)\n"
      "  round trip p99 (ms): direct %.2f  relay %.2f  (target <= 1000)\n",
      direct.heldMs, relayed.heldMs, relayed.limitMs, direct.p99Ms, relayed.p99Ms);
  bench::ReportBlasts({});
  return 0;
}
