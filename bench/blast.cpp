// Floods of 20-byte frames one way, through every path side by side.
#include "bench/blast.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <future>
#include <thread>

#include "bench/bare_relay.h"
#include "bench/one_game.h"
#include "bench/socat_relay.h"
#include "protocol/frame.h"
#include "protocol/frame_builder.h"
#include "protocol/gproxy_messages.h"
#include "protocol/w3gs_messages.h"
#include "session/connection.h"
#include "simnet/game_host.h"

namespace quorvane::bench {
namespace {

using namespace std::chrono;
using protocol::Bytes;
namespace gps = protocol::gps;
namespace w3gs = protocol::w3gs;

constexpr int kRuns = 9;
constexpr size_t kFrameSize = 20;
constexpr size_t kFramesPerWrite = 3276;  // 65,520 bytes
// A run of a quarter of a second or so at the bare relay's pace: long enough that the path's
// start and the machine's moments do not make the figure.
constexpr std::uint64_t kFrames = kFramesPerWrite * 6000;
constexpr std::uint32_t kAckEvery = 1000;

// 20-byte frames of the kind a game is made of: an action from the player, an action step from
// the host.
Bytes Flood(std::uint8_t id) {
  Bytes out;
  for (size_t i = 0; i < kFramesPerWrite; ++i) {
    protocol::FrameBuilder f(protocol::kW3gs, id);
    protocol::Append(out, f.Uint16(100).Uint16(0).Uint32(1).Uint32(2).Uint32(3).Finish().value());
  }
  return out;
}

// Walks a stream of frames as it comes, copying nothing: calls each(family, id, length) once
// per frame, when its header is whole. Cheaper than any relay, so it never is the bottleneck.
class FrameWalker {
 public:
  template <typename Each>
  void Feed(std::span<const std::uint8_t> data, Each each) {
    size_t at = 0;
    while (at < data.size()) {
      // Whole headers within the data: straight from one to the next.
      while (skip_ == 0 && headerLen_ == 0 && at + 4 <= data.size()) {
        size_t length = data[at + 2] | (data[at + 3] << 8);
        each(data[at], data[at + 1], length);
        length = std::max<size_t>(length, 4);
        skip_ = at + length > data.size() ? at + length - data.size() : 0;
        at = std::min(at + length, data.size());
      }
      if (at == data.size()) break;
      if (skip_ > 0) {
        size_t n = std::min(skip_, data.size() - at);
        skip_ -= n, at += n;
        continue;
      }
      header_[headerLen_++] = data[at++];
      if (headerLen_ < 4) continue;
      headerLen_ = 0;
      size_t length = header_[2] | (header_[3] << 8);
      skip_ = length > 4 ? length - 4 : 0;
      each(header_[0], header_[1], length);
    }
  }

 private:
  std::uint8_t header_[4] = {};
  size_t headerLen_ = 0, skip_ = 0;
};

template <typename Each>
void Walk(TcpConnection& conn, Each each) {
  FrameWalker walker;
  std::vector<std::uint8_t> buffer(64 << 10);
  bool more = true;
  while (more) {
    auto n = conn.ReadSome(buffer);
    if (!n || *n == 0) return;
    walker.Feed(std::span(buffer).first(*n),
                [&](std::uint8_t family, std::uint8_t id, size_t length) {
                  if (more) more = each(family, id, length);
                });
  }
}

bool IsAction(std::uint8_t family, size_t length) {
  return family == protocol::kW3gs && length == kFrameSize;
}

enum class Way { kToHost, kToPlayer };

// A game host for one flood: lets the player in, grants disconnect protection when offered, and
// either takes the player's flood (acknowledging it every kAckEvery frames) or, on the player's
// first action, floods the player.
class FloodHost {
 public:
  FloodHost(Way way, std::uint8_t emptyActions)
      : way_(way),
        emptyActions_(emptyActions),
        listener_(std::move(*TcpListener::Listen(0, Ipv4::Loopback()))) {
    thread_ = std::thread([this] { serve(); });
  }
  ~FloodHost() {
    listener_->Close();
    if (conn_) conn_->Close();
    thread_.join();
  }
  int Port() const { return listener_->Port(); }
  // When the player's whole flood had come.
  steady_clock::time_point AllCome() { return done_.get_future().get(); }

 private:
  void serve() {
    auto accepted = listener_->Accept();
    if (!accepted) return;
    conn_ = std::move(*accepted);
    if (!protocol::ReadPacket(*conn_)) return;  // the join
    protocol::FrameBuilder slots(protocol::kW3gs, w3gs::kSlotInfoJoin);
    (void)conn_->WriteAll(slots.Uint16(0).Byte(1).Finish().value());
    std::uint32_t received = 1;  // the join counts
    std::thread flooder;
    Walk(*conn_, [&](std::uint8_t family, std::uint8_t id, size_t length) {
      if (family == protocol::kGproxy && id == gps::kInit) {
        (void)conn_->WriteAll(gps::Encode(gps::InitAnswer{6200, 1, 7, emptyActions_}));
      } else if (IsAction(family, length) && way_ == Way::kToPlayer) {
        if (!flooder.joinable()) flooder = std::thread([this] { flood(); });
      } else if (IsAction(family, length)) {
        if (++received % kAckEvery == 0) (void)conn_->WriteAll(gps::Encode(gps::Ack{received}));
        if (received - 1 == kFrames) done_.set_value(steady_clock::now());
      }
      return true;
    });
    if (flooder.joinable()) flooder.join();
  }

  void flood() {
    Bytes frames = Flood(w3gs::kIncomingAction);
    for (std::uint64_t sent = 0; sent < kFrames; sent += kFramesPerWrite) {
      if (!conn_->WriteAll(frames)) return;
    }
  }

  const Way way_;
  const std::uint8_t emptyActions_;  // granted with protection
  std::unique_ptr<TcpListener> listener_;
  std::unique_ptr<TcpConnection> conn_;
  std::promise<steady_clock::time_point> done_;
  std::thread thread_;
};

// The player's side of one flood on a path that is up: the join is let in (and `ready` says
// when the path is ready for the flood), then the frames one way; frames per second.
double Play(TcpConnection& game, FloodHost& host, Way way, const std::function<bool()>& ready) {
  (void)game.WriteAll(OneGameJoin());
  Walk(game, [](std::uint8_t family, std::uint8_t id, size_t) {
    return family != protocol::kW3gs || id != w3gs::kSlotInfoJoin;
  });
  for (auto until = steady_clock::now() + seconds(5); !ready() && steady_clock::now() < until;) {
    std::this_thread::sleep_for(milliseconds(1));
  }
  Bytes frames = Flood(w3gs::kOutgoingAction);
  auto start = steady_clock::now();
  if (way == Way::kToPlayer) {
    (void)game.WriteAll(std::span(frames).first(kFrameSize));  // the host's cue
    std::uint64_t got = 0;
    Walk(game, [&](std::uint8_t family, std::uint8_t, size_t length) {
      return !IsAction(family, length) || ++got < kFrames;
    });
    return static_cast<double>(got) / duration<double>(steady_clock::now() - start).count();
  }
  std::thread drain([&] { Walk(game, [](auto...) { return true; }); });
  for (std::uint64_t sent = 0; sent < kFrames; sent += kFramesPerWrite) {
    if (!game.WriteAll(frames)) break;
  }
  auto end = host.AllCome();
  game.Close();
  drain.join();
  return static_cast<double>(kFrames) / duration<double>(end - start).count();
}

std::unique_ptr<TcpConnection> ConnectTo(int port) {
  return std::move(*TcpConnection::Connect(Ipv4::Loopback(), port, seconds(2)));
}

// One flood: its way and, with protection, the empty actions the host grants (every step then
// reaches the player behind that many, and each is acknowledged to the host).
struct Blast {
  Way way;
  std::uint8_t emptyActions;
};

double Direct(Blast flood) {
  FloodHost host(flood.way, flood.emptyActions);
  auto game = ConnectTo(host.Port());
  return Play(*game, host, flood.way, [] { return true; });
}

// `added`: with the bytes that protection adds to the host's flood.
double Bare(Blast flood, bool added = false) {
  FloodHost host(flood.way, flood.emptyActions);
  BareRelay relay(host.Port(),
                  added ? ProtectionBytes{kFrameSize, flood.emptyActions} : ProtectionBytes{});
  auto game = ConnectTo(relay.Port());
  return Play(*game, host, flood.way, [] { return true; });
}

double Socat(Blast flood) {
  FloodHost host(flood.way, flood.emptyActions);
  SocatRelay socat(host.Port());
  auto game = socat.Connect();
  return game ? Play(*game, host, flood.way, [] { return true; }) : 0;
}

double Relayed(Blast flood) {
  FloodHost host(flood.way, flood.emptyActions);
  OneGameLookup lookup(host.Port());
  auto [relaySide, gameSide] = simnet::LoopbackPair();
  auto conn = session::Connection::NewConnection(lookup, std::move(relaySide), "b", 1);
  double f = Play(*gameSide, host, flood.way, [&] { return conn->Snapshot().gproxy; });
  if (!conn->Snapshot().gproxy) std::fprintf(stderr, "protection was not armed\n");
  conn->Close();
  conn->Wait();
  return f;
}

void Report(Blast flood, bool relayOnly) {
  std::vector<double> direct, socat, bare, adding, relay;
  bool toPlayer = flood.way == Way::kToPlayer;
  for (int run = 0; run < kRuns; ++run) {
    if (!relayOnly) {
      direct.push_back(Direct(flood));
      if (SocatRelay::Installed()) socat.push_back(Socat(flood));
      bare.push_back(Bare(flood));
      if (toPlayer) adding.push_back(Bare(flood, true));
    }
    relay.push_back(Relayed(flood));
  }
  if (!toPlayer) {
    std::printf("  player to host:");
  } else {
    std::printf("  host to player, %d empty actions granted:", flood.emptyActions);
  }
  double r = Median(relay);
  if (relayOnly) {
    std::printf("  relay %.2f\n", r / 1e6);
    return;
  }
  double s = socat.empty() ? 0 : Median(socat), b = Median(bare);
  std::printf("  direct %.2f  socat %.2f  bare relay %.2f  relay %.2f", Median(direct) / 1e6,
              s / 1e6, b / 1e6, r / 1e6);
  if (s > 0) std::printf("  relay/socat %.2f (target >= 1.0)", r / s);
  std::printf("  relay/bare relay %.2f (target >= 0.9)\n", r / b);
  if (toPlayer) {
    double a = Median(adding);
    std::printf("    bare relay adding protection's bytes %.2f  relay/it %.2f\n", a / 1e6, r / a);
  }
}

}  // namespace

void ReportBlasts(std::span<const std::string_view> args) {
  bool relayOnly = std::find(args.begin(), args.end(), "relay") != args.end();
  bool toHost = std::find(args.begin(), args.end(), "to-player") == args.end();
  bool toPlayer = std::find(args.begin(), args.end(), "to-host") == args.end();
  std::printf(
      "%llu 20-byte frames flooded one way, median of %d runs (million frames per second)%s\n",
      static_cast<unsigned long long>(kFrames), kRuns,
      SocatRelay::Installed() ? "" : "; socat is not installed");
  if (toHost) Report({Way::kToHost, 2}, relayOnly);
  for (std::uint8_t granted : {0, 2}) {
    if (toPlayer) Report({Way::kToPlayer, granted}, relayOnly);
  }
}

}  // namespace quorvane::bench
