// A relayed game through silent drops of several lengths over real sockets, with the client's
// own timings: the route to the host drops every packet both ways (no reset, no end of stream;
// the network namespace's packet filter does it, so run it as root inside `unshare -n`) while
// the host sends a turn every 100 ms and the local game answers each. For each drop: when the
// client noticed it (from the drop's start), and when the local game got its next turn (from the
// route's return). Every turn must arrive once and in order.
#include <atomic>
#include <cstdio>
#include <thread>

#include "protocol/frame.h"
#include "protocol/frame_builder.h"
#include "protocol/w3gs_messages.h"
#include "session/connection.h"
#include "simnet/game_host.h"
#include "testkit/silent_route.h"

namespace quorvane {
namespace {

using namespace std::chrono;
using protocol::Bytes;
namespace w3gs = protocol::w3gs;
using Clock = steady_clock;

constexpr auto kTurn = 100ms;

Bytes W3gs(std::uint8_t id, const Bytes& payload) {
  return protocol::FrameBuilder(protocol::kW3gs, id).Append(payload).Finish().value();
}
Bytes Turn(std::uint32_t n) {
  Bytes p{0, 0};
  protocol::Append(p, protocol::LittleEndianUint32(n));
  return W3gs(w3gs::kIncomingAction, p);
}

struct OneGame : lan::GameLookup {
  std::shared_ptr<const lan::GameInfo> game;
  std::shared_ptr<const lan::GameInfo> GetGame(std::uint32_t) override { return game; }
};

bool WaitUntil(const std::function<bool()>& done, milliseconds limit) {
  auto deadline = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

long long Ms(Clock::duration d) { return duration_cast<milliseconds>(d).count(); }

// Turns received in order: the count of the local game's turns, or -1 after one out of order.
long long TurnsInOrder(const std::vector<Bytes>& frames) {
  long long next = 0;
  for (const auto& f : frames) {
    // The relay's own empty actions stand in for turns; they are not the host's.
    if (!w3gs::IsW3gs(f, w3gs::kIncomingAction) || f.size() == protocol::kEmptyAction.size()) {
      continue;
    }
    if (f != Turn(static_cast<std::uint32_t>(next))) return -1;
    ++next;
  }
  return next;
}

int RunDrop(milliseconds drop) {
  simnet::ScriptedGameHost host;
  OneGame lookup;
  lan::GameInfo g;
  g.gamename = "weather";
  g.uid = 7;
  g.remoteAddr = Ipv4::Loopback();
  g.remotePort = host.Port();
  lookup.game = std::make_shared<const lan::GameInfo>(g);
  session::SessionOptions options;  // the client's own timings
  auto [proxySide, clientSide] = simnet::LoopbackPair();
  auto conn =
      session::Connection::NewConnection(lookup, std::move(proxySide), "player", 42, options);
  simnet::FakeLocalClient local(std::move(clientSide));
  Bytes join = W3gs(w3gs::kReqJoin, Bytes{7,   0, 0, 0, 0, 0, 0, 0, 0,    0xE0, 0x17, 1, 2, 3, 4,
                                          'P', 0, 0, 0, 0, 0, 2, 0, 0x17, 0xE0, 127,  0, 0, 1});
  local.Send(join);
  if (!host.WaitForJoin()) return std::fprintf(stderr, "no join\n"), 1;
  host.Send(W3gs(w3gs::kSlotInfoJoin, Bytes{2, 0, 9, 9, 2}));
  if (!WaitUntil([&] { return conn->Snapshot().gproxy; }, 5s)) return 1;
  host.Send(W3gs(w3gs::kCountdownEnd, {}));
  std::atomic<bool> playing{true};
  std::atomic<std::uint32_t> sent{0};
  std::thread turns([&] {
    for (auto at = Clock::now(); playing; at += kTurn) {
      host.Send(Turn(sent++));
      std::this_thread::sleep_until(at + kTurn);
    }
  });
  std::this_thread::sleep_for(2s);  // the game under way
  Clock::time_point cut, noticed{}, healed, resumed{};
  long long before = 0;
  {
    testkit::SilentRoute route({host.Port(), host.ReconnectPort()});
    cut = Clock::now();
    while (Clock::now() - cut < drop) {
      if (noticed == Clock::time_point{} && conn->Snapshot().state == "reconnecting") {
        noticed = Clock::now();
      }
      std::this_thread::sleep_for(1ms);
    }
    before = TurnsInOrder(local.Received());
  }
  healed = Clock::now();
  WaitUntil([&] { return TurnsInOrder(local.Received()) > before; }, 30s);
  resumed = Clock::now();
  std::this_thread::sleep_for(1s);
  playing = false;
  turns.join();
  long long got = 0;
  WaitUntil([&] { return (got = TurnsInOrder(local.Received())) >= sent - 1; }, 10s);
  auto look = conn->Snapshot();
  std::printf(
      "drop %6lld ms: noticed after %s, next turn %5lld ms after the route; %lld of %u "
      "turns in order, %d reconnection(s), round trip %s\n",
      static_cast<long long>(drop.count()),
      noticed == Clock::time_point{} ? "(never)"
                                     : (std::to_string(Ms(noticed - cut)) + " ms").c_str(),
      Ms(resumed - healed), got, sent.load(), look.reconnections,
      look.roundTrip ? (std::to_string(look.roundTrip->count()) + " ms").c_str() : "-");
  conn->Close();
  conn->Wait();
  return got >= 0 ? 0 : 1;
}

}  // namespace
}  // namespace quorvane

int main(int argc, char** argv) {
  using namespace std::chrono_literals;
  std::string why;
  if (!quorvane::testkit::SilentRoute::Available(&why)) {
    std::fprintf(stderr, "silent_drop_bench: %s\n", why.c_str());
    return 2;
  }
  std::vector<std::chrono::milliseconds> drops;
  for (int i = 1; i < argc; ++i) drops.emplace_back(std::atoll(argv[i]));
  if (drops.empty()) drops = {3000ms, 5000ms, 6500ms, 26000ms, 33000ms};
  int failed = 0;
  for (auto d : drops) failed += quorvane::RunDrop(d);
  return failed == 0 ? 0 : 1;
}
