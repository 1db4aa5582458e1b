// What the Connection tests share: frame builders, a one-game lookup, and a relayed game between
// a fake local client and a scripted game host over real loopback sockets.
#pragma once

#include "lan/host.h"
#include "protocol/frame.h"
#include "protocol/frame_builder.h"
#include "protocol/gproxy_messages.h"
#include "protocol/w3gs_messages.h"
#include "session/connection.h"
#include "session/session_registry.h"
#include "simnet/fake_services.h"
#include "simnet/game_host.h"
#include "testkit/datagrams.h"
#include "testkit/http_services.h"
#include "testkit/waits.h"

namespace quorvane::session::test {

using namespace std::chrono_literals;
using protocol::Append;
namespace w3gs = protocol::w3gs;
namespace gps = protocol::gps;
using simnet::FakeLocalClient;
using simnet::GproxyGrant;
using simnet::ScriptedGameHost;
using w3gs::ChatFromHostPacket;
using w3gs::LeaveGamePacket;
using w3gs::StartLagPacket;
using w3gs::StopLagPacket;

inline const Bytes kEmpty(protocol::kEmptyAction.begin(), protocol::kEmptyAction.end());

inline Bytes W3gs(std::uint8_t id, const Bytes& payload) {
  return protocol::FrameBuilder(protocol::kW3gs, id).Append(payload).Finish().value();
}
inline Bytes Action(std::uint32_t n) {
  Bytes p{0, 0};
  Append(p, protocol::LittleEndianUint32(n));
  return W3gs(w3gs::kIncomingAction, p);
}
inline Bytes SlotInfo(std::uint8_t pid) {
  return W3gs(w3gs::kSlotInfoJoin, Bytes{2, 0, 9, 9, pid});
}
inline Bytes LocalFrame(std::uint32_t n) {
  Bytes p;
  Append(p, protocol::LittleEndianUint32(n));
  return W3gs(w3gs::kOutgoingAction, p);
}
inline Bytes ReqJoin(std::uint32_t uid, std::uint32_t entryKey, const std::string& name) {
  Bytes p;
  Append(p, protocol::LittleEndianUint32(uid));
  Append(p, protocol::LittleEndianUint32(entryKey));
  Append(p, Bytes{0, 0xE0, 0x17, 1, 2, 3, 4});
  Append(p, name);
  p.push_back(0);
  Append(p, Bytes{0, 0, 0, 0, 2, 0, 0x17, 0xE0, 127, 0, 0, 1});
  return W3gs(w3gs::kReqJoin, p);
}
inline bool IsChat(const Bytes& f) { return f[1] == w3gs::kChatFromHost; }

struct MapLookup : lan::GameLookup {
  std::shared_ptr<const lan::GameInfo> game;
  std::shared_ptr<const lan::GameInfo> GetGame(std::uint32_t uid) override {
    return game && game->uid == uid ? game : nullptr;
  }
};

// Points the session's one game at another host, e.g. a RawHost.
inline void PointAt(MapLookup& lookup, int port) {
  lan::GameInfo g = *lookup.game;
  g.remotePort = port;
  lookup.game = std::make_shared<const lan::GameInfo>(g);
}

class Session {
 public:
  explicit Session(std::optional<GproxyGrant> grant = GproxyGrant{}, bool keep = false)
      : host(grant) {
    lan::GameInfo g;
    g.gamename = "dota";
    g.uid = 7;
    g.remoteAddr = Ipv4::Loopback();
    g.remotePort = host.Port();
    g.hostCounter = 0x01000002;
    g.keepHostCounter = keep;
    lookup.game = std::make_shared<const lan::GameInfo>(g);
    services.Set("/spoofcheck", simnet::FakeReply{});
    options.network = &http.network;
    options.timings.emptyActionPeriod = 300ms;
    options.timings.remoteReadDeadline = 3s;
    options.timings.attemptSpacing = 20ms;
    options.timings.reconnectConnectLimit = 1s;
    options.timings.spoofCheckDelay = 10ms;
  }
  ~Session() {
    if (conn) {
      conn->Close();
      conn->Wait();
    }
  }

  void Start(std::uint32_t entryKey = 0, const Bytes* first = nullptr) {
    auto [proxySide, clientSide] = simnet::LoopbackPair();
    conn = Connection::NewConnection(lookup, std::move(proxySide), "player", 42, options);
    local = std::make_unique<FakeLocalClient>(std::move(clientSide));
    local->Send(first ? *first : ReqJoin(7, entryKey, "Player"));
  }

  // Join, slot table, and (with a granting host) the handshake's chat line.
  void StartArmedGame() {
    Start();
    ASSERT_TRUE(host.WaitForJoin());
    host.Send(SlotInfo(2));
    ASSERT_TRUE(local->WaitFor([](auto& r) { return r.size() >= 2 && IsChat(r[1]); }));
    host.Send(W3gs(w3gs::kCountdownEnd, {}));
    host.Send(Action(0));
    ASSERT_TRUE(local->WaitFor([](auto& r) { return r.back() == Action(0); }));
  }

  ScriptedGameHost host;
  simnet::FakeServices services;
  testkit::HttpServices http{services};
  MapLookup lookup;
  SessionOptions options;
  std::shared_ptr<Connection> conn;
  std::unique_ptr<FakeLocalClient> local;
};

// An advertiser on loopback whose joins become relayed games, wired as the program wires them
// (a registry of the games, the player's account), with its datagrams recorded.
struct RelayingHost {
  explicit RelayingHost(SessionOptions options = {}, int war3Version = 26) {
    lan::HostOptions o;
    o.sender = &sender;
    o.localAddresses = [] { return std::vector<Ipv4>{Ipv4::Loopback()}; };
    o.onJoin = MakeJoinHandler(std::move(options), games, {"player", 1});
    if (auto made = lan::Host::NewHost(0, war3Version, std::move(o))) host = std::move(*made);
  }
  // Until the join port is bound; false when it never is.
  bool Listening() {
    return host && testkit::Eventually([&] { return host->ServerPort() != 0; });
  }

  SessionRegistry games;  // outlives the advertiser
  testkit::RecordingSender sender;
  std::unique_ptr<lan::Host> host;
};

}  // namespace quorvane::session::test
