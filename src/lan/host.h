// The LAN advertiser: makes the listed games appear in the local game client's LAN screen (its
// game table says what to send; the advertiser sends it), accepts the local client's joins on its
// join listener and hands them to the session proxy, and (once enabled) announces games hosted on
// the LAN to the network through its announcer.
//
// The lock contract: `tableMu_` guards the game table and is held only to read or change it,
// never while sending; `sendMu_` keeps the datagrams of one change together and in the order of
// the changes, and is taken before `tableMu_`. Readers (joins, the page) never wait for a send.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/clock.h"
#include "base/line_limit.h"
#include "base/mutex.h"
#include "base/stop_signal.h"
#include "base/timings.h"
#include "feeds/poller.h"
#include "lan/announcer.h"
#include "lan/game_info.h"
#include "lan/game_table.h"
#include "lan/join_listener.h"
#include "lan/send_faults.h"
#include "net/socket.h"
#include "service/account.h"
#include "service/network.h"
#include "tables/server_tables.h"

namespace quorvane::lan {

class Host;

// Finds a game by the UID its advertisement carried; what a join needs of the advertiser.
class GameLookup {
 public:
  virtual ~GameLookup() = default;
  virtual std::shared_ptr<const GameInfo> GetGame(std::uint32_t uid) = 0;
  // Whether the join on `conn`, which has sent its first frame, may go on to its game.
  virtual bool AdmitJoin(const TcpConnection&) { return true; }
};

// Takes over an accepted join: the socket and the join's place among those in progress, to be
// released once its first frame has been read. The handler knows the login it joins under.
using JoinHandler =
    std::function<void(Host& host, std::unique_ptr<TcpConnection> conn, JoinSlot slot)>;

// The first port tried for the join listener; the advertisements carry the one bound. 7112 sits
// beside the game's own 6112, where a firewall rule for the game often already lets it through.
inline constexpr int kFirstJoinPort = 7112;

// What tests change; the defaults are the program's.
struct HostOptions {
  int lanPort = 6112;
  Timings timings;
  std::function<std::vector<Ipv4>()> localAddresses = GetLocalAddresses;
  // Who counts as this machine (joins) and as the local network (LAN games announced).
  std::function<std::vector<InterfaceAddress>()> interfaces = GetInterfaceAddresses;
  DatagramSender* sender = nullptr;  // none: the advertiser's own UDP socket
  const Clock* clock = &SystemClock();
  JoinHandler onJoin;                                      // none: joins are closed at once
  const tables::ThirdPartyBots* thirdPartyBots = nullptr;  // none: no host is a bot
  // The network's own servers (address -> location): never a third-party bot, so their games
  // need not wait for the bot list. None: every host may be one.
  const tables::AddressTable* networkServers = nullptr;
  const service::Network* network = nullptr;  // where LAN games are announced; none: nowhere
};

class Host : public feeds::GameSink, public GameLookup {
 public:
  // Opens the UDP socket and starts the accept task; the listener binds shortly after.
  static Result<std::unique_ptr<Host>> NewHost(int serverPort, std::uint32_t war3Version,
                                               HostOptions options = {});
  ~Host() override;

  void SetGames(std::vector<RawGame> rawGames) override;
  // Advertises only the game with `uid` from now on, across polls (an unknown UID clears the
  // choice, as ShowAll does, but advertises nothing new until the next poll).
  void ShowOnly(std::uint32_t uid);
  // Clears ShowOnly's choice and advertises every game of the last poll at once.
  void ShowAll();
  // Sends the advertised games' GAMEINFO again, unchanged: a LAN screen opened between two
  // polls fills at once. Runs every `timings.readvertiseInterval` on a task of the advertiser.
  void Readvertise();
  // Takes every game off the LAN screen for good: later polls, choices and repeats send nothing.
  void Withdraw();
  struct Status {
    size_t advertised = 0;                // games in the LAN screen
    std::optional<std::string> showOnly;  // the chosen game's name, while it is advertised alone
    // The chosen game's name while it is no longer listed (every game is advertised meanwhile;
    // it is shown alone again if it comes back).
    std::optional<std::string> chosenGone;
    bool lanHosting = false;            // the LAN hosting announcer runs
    size_t waitingForBots = 0;          // the last poll's games held back until the bot list loads
    std::vector<SendFault> sendFaults;  // targets whose last datagrams failed
  };
  Status CurrentStatus();
  std::vector<GameInfo> ListGames();
  // How many times the advertised games have changed: ListGames differs only when this does.
  std::uint64_t Changes() const { return changes_.load(); }
  std::shared_ptr<const GameInfo> GetGame(std::uint32_t uid) override;
  bool AdmitJoin(const TcpConnection& conn) override { return joinListener_.Admit(conn); }
  void SetNoBroadcast(bool noBroadcast);
  // Whether joins from other computers are taken; off, only this machine may join.
  void SetAllowLanJoins(bool allow);
  // Starts announcing the games hosted on the LAN under `account` (once).
  void EnableLAN(service::Account account);
  // Closes the listener and the UDP socket and waits for every task of the advertiser.
  void Close();

  int ServerPort();  // 0 until the listener is bound
  const std::vector<Ipv4>& UdpTargets() const { return udpTargets_; }
  int UdpPort() const { return udpSocket_->Port(); }

 private:
  Host(std::unique_ptr<UdpSocket> socket, std::vector<Ipv4> targets, std::uint32_t war3Version,
       HostOptions options);

  // None for a record that does not decode, or (counted in `held`) whose host may be a
  // third-party bot while the bot list is not known.
  std::optional<Record> addGame(const RawGame& raw, size_t& held) EXCLUDES(tableMu_);
  // One cycle's records decoded, without repeated names, cut to what is advertised.
  std::vector<Record> decodeCycle(std::vector<RawGame> rawGames) EXCLUDES(tableMu_);
  // Changes the table by `change` and tells the LAN screen what it returns, in the order of
  // the changes; `changesGames`: what ListGames shows may differ after it (counted in Changes).
  void apply(const std::function<Advertisement(GameTable& table)>& change, bool changesGames = true)
      EXCLUDES(sendMu_, tableMu_);
  void send(const Advertisement& change) REQUIRES(sendMu_) EXCLUDES(tableMu_);
  void broadcast(std::span<const std::uint8_t> datagram) REQUIRES(sendMu_);
  void broadcastGames(const std::vector<Record>& games) REQUIRES(sendMu_);
  // Sends `datagrams` to `target` and remembers how that went.
  void sendRound(Ipv4 target, std::span<const std::span<const std::uint8_t>> datagrams)
      REQUIRES(sendMu_);
  void readvertiseLoop();

  const std::unique_ptr<UdpSocket> udpSocket_;
  const std::vector<Ipv4> udpTargets_;
  const std::uint32_t war3Version_;
  const HostOptions options_;
  DatagramSender* const sender_;
  std::atomic<bool> noBroadcast_{false};
  Mutex sendMu_ ACQUIRED_BEFORE(tableMu_);
  Mutex tableMu_;
  std::atomic<size_t> waitingForBots_{0};
  std::atomic<std::uint64_t> changes_{0};  // changes of the advertised games so far
  std::atomic<size_t> loggedGames_{static_cast<size_t>(-1)};  // the count last logged
  LineLimit waitingLog_{std::chrono::minutes(1)};  // SetGames: one at a time (the poller's board)
  GameTable table_ GUARDED_BY(tableMu_);
  SendFaults sendFaults_;
  StopSignal stop_;
  std::thread readvertiseThread_;
  JoinListener joinListener_;
  LanAnnouncer announcer_;  // reads the UDP socket once LAN hosting is enabled
};

}  // namespace quorvane::lan
