// Fuzzes a whole relayed game from the game host's side: the input is every byte the host sends
// after the join (W3GS and GProxy++ frames, or anything else), over real loopback sockets. The
// game must end cleanly whatever arrives.
#include <thread>

#include "base/log.h"
#include "protocol/frame.h"
#include "protocol/gproxy_messages.h"
#include "protocol/w3gs_messages.h"
#include "session/connection.h"
#include "simnet/game_host.h"

namespace {

using namespace quorvane;
using namespace std::chrono_literals;

struct OneGame : lan::GameLookup {
  std::shared_ptr<const lan::GameInfo> game;
  std::shared_ptr<const lan::GameInfo> GetGame(std::uint32_t uid) override {
    return uid == game->uid ? game : nullptr;
  }
};

protocol::Bytes Join() {
  protocol::Bytes f{protocol::kW3gs,
                    protocol::w3gs::kReqJoin,
                    0,
                    0,
                    7,
                    0,
                    0,
                    0,
                    0,
                    0,
                    0,
                    0,
                    0,
                    0xE0,
                    0x17,
                    1,
                    2,
                    3,
                    4};
  for (char c : std::string("player")) f.push_back(static_cast<std::uint8_t>(c));
  protocol::Append(f, protocol::Bytes{0, 0, 0, 0, 0, 2, 0, 0x17, 0xE0, 127, 0, 0, 1});
  protocol::WriteUint16At(f, 2, static_cast<std::uint16_t>(f.size()));
  return f;
}

struct Harness {
  Harness() : listener(std::move(*TcpListener::Listen(0))) {
    lan::GameInfo g;
    g.gamename = "fuzz";
    g.uid = 7;
    g.remoteAddr = Ipv4::Loopback();
    g.remotePort = listener->Port();
    lookup.game = std::make_shared<const lan::GameInfo>(g);
    Timings& t = options.timings;
    t.spoofCheckDelay = t.attemptSpacing = 1ms;
    t.emptyActionPeriod = 5ms;
    t.remoteReadDeadline = t.reconnectConnectLimit = t.writeLimit = 200ms;
  }
  // The game's connection, told by its REQJOIN from reconnection attempts that an earlier input
  // may have aimed at this very port.
  std::unique_ptr<TcpConnection> AcceptJoin() {
    while (true) {
      auto c = listener->Accept();
      if (!c) return nullptr;
      (*c)->SetReadLimit(1s);
      auto first = protocol::ReadPacket(**c);
      if (!first) return nullptr;
      if ((*first)[0] == protocol::kW3gs && (*first)[1] == protocol::w3gs::kReqJoin)
        return std::move(*c);
    }
  }

  std::unique_ptr<TcpListener> listener;
  OneGame lookup;
  session::SessionOptions options;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  static Harness h;
  auto [proxySide, clientSide] = simnet::LoopbackPair();
  auto conn =
      session::Connection::NewConnection(h.lookup, std::move(proxySide), "player", 1, h.options);
  std::shared_ptr<TcpConnection> local = std::move(clientSide);
  std::thread drain([local] {
    while (protocol::ReadPacket(*local)) {
    }
  });
  (void)local->WriteAll(Join());
  if (auto host = h.AcceptJoin()) {
    TcpConnection& link = *host;
    (void)link.WriteAll(std::span(data, size));
    link.CloseWrite();
    // The game has taken in everything once it lets go of the link (or gave up on it).
    link.SetReadLimit(1s);
    while (protocol::ReadPacket(link)) {
    }
  }
  conn->Close();
  conn->Wait();
  local->Close();
  drain.join();
  return 0;
}
