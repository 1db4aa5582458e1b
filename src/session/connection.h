// One relayed game over real sockets: the local game client's connection, the link to the real
// game host, the join, and the tasks that feed the relay's decisions (relay/relay.h) with what
// the sockets read and the time, and carry out what it decides.
//
// Tasks: the join task (which becomes the local read loop), the host read loop of the first
// link, the watchdog (the relay's clock), and at most one short spoof-check task. While the host
// is unreachable, each reconnection attempt the relay starts is a task of its own (at most
// kMaxAttemptsInFlight at once): it connects, and the one the relay takes reads that link.
// Each task holds a reference to the Connection, which lives until the last of them ends.
//
// Locks: `mu` guards the relay and the current host link. No socket is ever written while `mu`
// is held: what the relay decides is queued on a link under `mu` (so the order of the bytes is
// the order of the decisions) and written after `mu` is released, by FrameLink::Flush under the
// link's own send lock, which is taken alone. Every write has the write limit of `Timings`; a
// peer that stops reading breaks its link instead of blocking the game. A FrameLink's queue lock
// is the only lock taken while `mu` is held.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/mutex.h"
#include "base/task_group.h"
#include "base/timings.h"
#include "lan/host.h"
#include "lan/join_slot.h"
#include "net/socket.h"
#include "relay/relay.h"
#include "service/network.h"
#include "session/frame_link.h"
#include "session/game_seats.h"
#include "session/read_blocks.h"

namespace quorvane::session {

using protocol::Bytes;

class Connection;

struct SessionOptions {
  Timings timings;
  const service::Network* network = nullptr;        // where spoof checks go; none: nowhere
  const tables::AddressTable* ipRewrite = nullptr;  // where joins really go; none: as listed
  // Frames kept for a resend after a reconnection; a host that never acknowledges would
  // otherwise make them grow for the whole game. Past this the game ends.
  size_t maxBufferedBytes = 64u << 20;
  const Clock* clock = &SystemClock();
  // The seats of the relayed games (none: unbounded); a game holds one from its join to its end.
  std::shared_ptr<GameSeats> seats;
  // Called once by the game's last task as it ends, so that its owner can let it go at once.
  std::function<void(Connection&)> onEnded;
  // How the local game's bytes are read and kept (tests make the blocks small, to reuse them).
  ReadBlocks::Sizes localReads;
};

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  // Starts the join on a task of its own and returns at once.
  // `slot` is given back once the first frame has been read.
  static std::shared_ptr<Connection> NewConnection(lan::GameLookup& host,
                                                   std::unique_ptr<TcpConnection> conn,
                                                   std::string username, std::int64_t sessionKey,
                                                   SessionOptions options = {},
                                                   lan::JoinSlot slot = {});

  // Ends the game for both sides; any task, any number of times.
  void Close() EXCLUDES(mu_);
  // Waits until every task of this Connection has ended.
  void Wait();
  bool Ended();  // every task has done its work

  // One consistent look at the game, taken under its lock in one go.
  struct Counters {
    std::int64_t totalLocalPackets = 0, totalRemotePackets = 0;  // frames relayed each way
    size_t buffered = 0;                                         // kept for a resend
    bool gproxy = false, closed = false;                         // protection armed; ended
    std::vector<std::uint8_t> laggers;
    std::string gamename;
    Ipv4 hostAddress;
    int hostPort = 0;
    std::chrono::system_clock::time_point since;
    // "joining", "lobby", "loading", "playing", "reconnecting" or "ended".
    std::string_view state;
    int emptyActionsGranted = 0, emptyActionsUsed = 0;
    int reconnections = 0;
    std::optional<Duration> reconnectTimeLeft;  // while reconnecting: the protection left
    std::optional<Duration> roundTrip;          // the kernel's smoothed round trip to the host
    std::optional<Duration> silentFor;          // while reconnecting: since the host was heard
    struct RoundTripPoint {
      Duration ago, roundTrip;
    };
    struct OutageBand {
      Duration fromAgo;
      std::optional<Duration> toAgo;  // none: it lasts
    };
    std::vector<RoundTripPoint> roundTrips;  // the last few minutes, oldest first
    std::vector<OutageBand> outages;
    std::string reason;  // why it ended or what goes wrong, in a player's words; empty: all well
  };
  Counters Snapshot() EXCLUDES(mu_);

  Connection(lan::GameLookup& host, std::unique_ptr<TcpConnection> conn, std::string username,
             std::int64_t sessionKey, SessionOptions options, lan::JoinSlot slot = {});

 private:
  using Clock = std::chrono::steady_clock;
  using Link = std::shared_ptr<FrameLink>;
  // The most the host read loop takes in one call: a flood of the host's steps costs one
  // decision and one write each way per piece this large.
  static constexpr size_t kHostReadBytes = 256 << 10;
  // What the relay asked for, taken under `mu` and done after it is released.
  struct Work {
    Link host;           // the link the host's bytes were queued on (none: nothing for the host)
    bool lent = false;   // some of them are lent from the piece just read
    bool local = false;  // bytes were queued for the local game
    bool localLent = false;  // some of them are lent from the host's piece just read
    std::vector<std::string> log;
    Link dropped;              // a host link the relay is done with
    std::vector<int> connect;  // reconnection attempts to start
    Link probed;               // the host link that gets the kernel's dead-link limit...
    Duration deadLinkLimit{};  // ...this one
    Link sampled;              // the host link whose round trip the relay asked for
    bool spoofCheck = false;
    bool close = false;
    bool wakeWatchdog = false;  // the relay's next deadline came earlier
  };

  bool spawn(std::string_view what, std::function<void()> task);  // false: not started (logged)
  void taskDone();
  void joinFailed(std::string reason) EXCLUDES(mu_);  // the first reason stays
  bool takeSeat() EXCLUDES(mu_);  // false: the game is closed or every seat is taken (logged)
  void initialReadLoop();
  Link join(const Bytes& frame) EXCLUDES(mu_);
  void localReadLoop();
  void readHost(const Link& link);  // until the link ends or the relay drops it
  void attempt(int id);             // one reconnection attempt; reads its link if taken
  void sampleRoundTrip(const Link& link) EXCLUDES(mu_);
  void watchdog();
  void spoofCheck();
  bool sleepUntilClosed(Clock::time_point until) EXCLUDES(mu_);  // true: the game is closed
  // Feeds one event to the relay under `mu` and carries out what it asks.
  template <typename Event>
  void step(Event&& event) EXCLUDES(mu_);
  Work takeWork() REQUIRES(mu_);
  void doWork(const Work& work) EXCLUDES(mu_);

  lan::GameLookup& host_;
  const Link localConn_;
  lan::JoinSlot joinSlot_;
  Mutex mu_;
  std::condition_variable_any closedCv_;  // wakes sleeping tasks when the relay closes
  relay::Relay relay_ GUARDED_BY(mu_);
  relay::RelayActions actions_ GUARDED_BY(mu_);  // what takeWork took last: its storage is reused
  Link remoteConn_ GUARDED_BY(mu_);
  bool seated_ GUARDED_BY(mu_) = false;  // holds one of options_.seats
  // The deadline the watchdog sleeps until; none: until an event.
  std::optional<Clock::time_point> watchdogWakesAt_ GUARDED_BY(mu_);
  // Fixed by the join; what Snapshot shows besides the relay's own state.
  std::string username_;
  const std::int64_t sessionKey_;
  lan::GameInfo game_ GUARDED_BY(mu_);
  Ipv4 remoteAddr_ GUARDED_BY(mu_);
  int hostPort_ GUARDED_BY(mu_) = 0;
  std::string joinFailure_ GUARDED_BY(mu_);  // why the join never reached the game, for the page

  SessionOptions options_;
  const std::chrono::system_clock::time_point startedAt_ = options_.clock->WallNow();
  std::atomic<int> liveTasks_{0};  // tasks that have not done their work yet
  TaskGroup tasks_;                // last member: destroyed first, after every task has ended
};

template <typename Event>
void Connection::step(Event&& event) {
  Work work;
  {
    MutexLock lock(mu_);
    event(relay_);
    work = takeWork();
  }
  doWork(work);
}

}  // namespace quorvane::session
