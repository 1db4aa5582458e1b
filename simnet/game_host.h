// A scripted game host that speaks W3GS and the host side of GProxy++ over real loopback TCP,
// and a fake local game client that joins over TCP and records every frame it receives.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "net/socket.h"
#include "protocol/bytes.h"
#include "simnet/lobby_packets.h"

namespace quorvane::simnet {

using protocol::Bytes;

struct GproxyGrant {
  std::uint16_t reconnectPort = 0;  // 0: the host's own reconnect listener
  std::uint32_t key = 0xC0FFEE;
  std::uint8_t emptyActions = 3;
  // GHost++ counts the join among the frames it received; newer hosts (Aura) do not, and send
  // their first acknowledgement (of 0 frames) right with the answer to the offer.
  bool countsJoin = true;
  // Reads whatever has arrived in the next moment before it answers the offer, as a host that
  // reads its whole buffer does: anything sent behind the offer is counted in that answer.
  bool readsAhead = false;
  // Set: every reconnection is refused with this reason (GPS_REJECT).
  std::optional<std::uint32_t> refuseReason;
};

// What a host does by itself once a player is let in, as a real hosting bot would: a lobby (slot
// table, the host's player, a greeting naming the player, a map check, pings), then a short
// game of numbered turns at a steady rate, then a closing chat line. Without a script the host
// does only what its test tells it.
struct LobbyScript {
  // Where the host listens: a loopback address (a LAN peer must never reach it).
  Ipv4 address = Ipv4::Loopback();
  std::string hostName = "QuorvaneDemo";
  std::string mapPath = "Maps\\Download\\DemoMap.w3x";
  std::uint32_t mapSize = 1'234'567;
  int slots = 4;
  // Who may join: none, or the reason to refuse the join with (kReject...).
  std::function<std::optional<std::uint32_t>(const JoinRequest&)> admit;
  std::function<void(const std::string&)> log;  // what the host tells its operator
  std::chrono::milliseconds lobbyTime{1500};    // from the map's size to the countdown
  std::chrono::milliseconds countdown{1000};
  std::chrono::milliseconds turn{250};
  std::uint32_t turns = 240;
  std::chrono::milliseconds pingInterval{2000};
};

struct ScriptStatus {
  std::string player;  // the name the join carried; empty before a join
  std::uint32_t hostCounter = 0;
  std::uint32_t entryKey = 0;
  std::uint32_t turnsSent = 0;
  std::uint32_t keepAlives = 0;    // turns the player answered
  std::uint32_t answerFaults = 0;  // answers out of turn: a turn lost or doubled on the way
  int reconnects = 0;
  int refusals = 0;      // joins refused
  bool started = false;  // the countdown has ended
  bool over = false;     // every turn has been sent
  bool left = false;     // the player left the game
};

class ScriptedGameHost {
 public:
  // `grant` none: the host does not speak GProxy++ and ignores the offer.
  explicit ScriptedGameHost(std::optional<GproxyGrant> grant = GproxyGrant{},
                            std::optional<LobbyScript> script = std::nullopt);
  ~ScriptedGameHost();

  int Port() const { return port_; }
  int ReconnectPort() const { return reconnectPort_; }

  bool WaitForJoin(std::chrono::milliseconds limit = std::chrono::seconds(5));
  Bytes Join();  // the rewritten REQJOIN as received
  // Sends a W3GS frame to the player; it is kept and resent after a reconnection if the player
  // missed it. While the link is down it is only kept.
  void Send(const Bytes& frame);
  // Breaks the current link off at once.
  void Cut();
  // While refusing, a reconnection's link is closed as soon as it is accepted: the route to the
  // host stays down.
  void RefuseReconnects(bool refuse);
  // W3GS frames received from the player after the join, each once, in order.
  std::vector<Bytes> Received();
  bool WaitForReceived(size_t count, std::chrono::milliseconds limit = std::chrono::seconds(5));
  std::vector<Bytes> GproxyFrames();  // GProxy++ frames received, in order
  bool WaitForGproxy(size_t count, std::chrono::milliseconds limit = std::chrono::seconds(5));
  int Reconnects();
  int Refusals();
  bool WaitForLink(std::chrono::milliseconds limit = std::chrono::seconds(5));
  // Until this many links have ended (closed by either side, every frame on them read): what the
  // host received over them is then final.
  bool WaitForLinksEnded(int count, std::chrono::milliseconds limit = std::chrono::seconds(5));
  ScriptStatus Status();

 private:
  void serve(TcpListener& listener, bool reconnects);
  void readLink(const std::shared_ptr<TcpConnection>& link, bool first);
  void sendLocked(const Bytes& frame);
  // Script only, under mu_: whether the join is let in (the script then starts).
  bool admitLocked(TcpConnection& link, const Bytes& frame);
  void onPlayerFrameLocked(TcpConnection& link, const Bytes& frame);
  // A host that reads ahead: the frames that arrive in the next moment, taken before it answers.
  void readAheadLocked(std::unique_lock<std::mutex>& lock, TcpConnection& link);
  void play();
  bool pauseLocked(std::unique_lock<std::mutex>& lock, std::chrono::milliseconds d);

  std::optional<GproxyGrant> grant_;
  std::optional<LobbyScript> script_;
  ScriptStatus status_;
  bool mapChecked_ = false;
  bool offered_ = false;  // the player sent GPS_INIT
  std::unique_ptr<TcpListener> listener_, reconnectListener_;
  int port_ = 0, reconnectPort_ = 0;
  std::vector<std::thread> threads_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::shared_ptr<TcpConnection> link_;
  std::vector<std::shared_ptr<TcpConnection>> allLinks_;
  Bytes join_;
  bool joined_ = false;
  std::vector<Bytes> received_;
  std::uint32_t receivedCount_ = 0;  // W3GS frames received, the join included
  std::vector<Bytes> sent_;          // every W3GS frame sent to the player
  std::vector<Bytes> gproxyFrames_;
  int reconnects_ = 0;
  int refusals_ = 0;
  int linksEnded_ = 0;
  bool refuseReconnects_ = false;
  bool stopping_ = false;
};

class FakeLocalClient {
 public:
  explicit FakeLocalClient(std::unique_ptr<TcpConnection> conn);
  ~FakeLocalClient();

  void Send(const Bytes& frame);
  void Close() { conn_->Close(); }
  std::vector<Bytes> Received();
  bool WaitFor(const std::function<bool(const std::vector<Bytes>&)>& done,
               std::chrono::milliseconds limit = std::chrono::seconds(5));
  bool WaitForClose(std::chrono::milliseconds limit = std::chrono::seconds(5));
  bool Closed();  // the other end closed the connection

 private:
  std::unique_ptr<TcpConnection> conn_;
  std::thread thread_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<Bytes> received_;
  bool ended_ = false;
};

// A connected pair over loopback: the first end for the proxy, the second for a local client.
std::pair<std::unique_ptr<TcpConnection>, std::unique_ptr<TcpConnection>> LoopbackPair();

}  // namespace quorvane::simnet
