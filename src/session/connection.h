// One relayed game: the local game client's connection, the link to the real game host, the
// join rewrite, both relay loops and GProxy++ disconnect protection.
//
// Tasks: the join task (which becomes the local read loop), the remote read loop (which also
// runs reconnections), the empty-action watchdog, and at most one short spoof-check task. Each
// task holds a reference to the Connection, which lives until the last of them ends.
//
// Locks: `mu` guards the changing state. No socket is ever written while `mu` is held: frames
// are pushed onto a link's queue under `mu` (so their order is the order of the decisions that
// made them) and written after `mu` is released, by FrameLink::Flush under the link's own send
// lock, which is taken alone. Every write has the write limit of `Timings`; a peer that stops
// reading breaks its link instead of blocking the game. A FrameLink's queue lock is the only
// lock taken while `mu` is held.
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

#include "lan/host.h"
#include "lan/join_slot.h"
#include "platform/http_client.h"
#include "platform/socket.h"
#include "platform/task_group.h"
#include "platform/timings.h"
#include "service/account_posts.h"
#include "session/frame_link.h"
#include "session/game_seats.h"

namespace quorvane::session {

using protocol::Bytes;

class Connection;

struct SessionOptions {
  Timings timings;
  service::AccountPosts accountPosts;  // where spoof checks go
  // Frames kept for a resend after a reconnection; a host that never acknowledges would
  // otherwise make them grow for the whole game. Past this the game ends.
  size_t maxBufferedBytes = 64u << 20;
  std::function<std::chrono::steady_clock::time_point()> now = std::chrono::steady_clock::now;
  // The seats of the relayed games (none: unbounded); a game holds one from its join to its end.
  std::shared_ptr<GameSeats> seats;
  // Called once by the game's last task as it ends, so that its owner can let it go at once.
  std::function<void(Connection&)> onEnded;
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
  void Close();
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
    std::optional<Duration> roundTrip;          // the last frame's time to its acknowledgement
  };
  Counters Snapshot();

  Connection(lan::GameLookup& host, std::unique_ptr<TcpConnection> conn, std::string username,
             std::int64_t sessionKey, SessionOptions options, lan::JoinSlot slot = {});

 private:
  using Clock = std::chrono::steady_clock;
  using Link = std::shared_ptr<FrameLink>;

  bool spawn(std::string_view what, std::function<void()> task);  // false: not started (logged)
  void taskDone();
  bool takeSeat();  // false: the game is closed or every seat is taken (logged)
  void initialReadLoop();
  Link join(const Bytes& frame);
  void localReadLoop();
  void remoteReadLoop(Link conn);
  void handleRemoteW3gs(const Link& conn, const Bytes& frame);
  void handleGproxy(const Bytes& frame);
  void onSlotInfo(const Link& conn, const Bytes& frame);
  void spoofCheck();
  void fillEmptyActions(bool continued);  // with mu held
  bool bufferLocal(const Bytes& frame);   // with mu held; false past the buffer limit
  bool holdForOffer(Bytes frame);         // with mu held; false past the buffer limit
  bool holdingForOffer() const;           // with mu held
  void releaseHeld(const Link& conn);     // with mu held: the held frames go to `conn`
  void addLaggers(const Bytes& frame);    // with mu held
  void removeLagger(const Bytes& frame);  // with mu held
  void emptyActionLoop();

  Link reconnect();
  bool relayRemote(const Link& conn);  // false when the link ended without armed protection
  // Drops the frames the host has, by the host's own count (see joinUncounted).
  void unqueuePackets(std::int64_t hostCount);
  void onAck(std::uint32_t hostCount);
  void onReject(std::uint32_t reason);
  void giveUpReconnecting();
  void sendLocalChat(const std::string& message);
  bool sleepUnlessClosed(Duration d);
  Duration ProtectionLeftLocked();  // with mu held: how long empty actions still cover

  lan::GameLookup& host;
  const Link localConn;
  lan::JoinSlot joinSlot_;
  Link remoteConn;
  std::mutex mu;
  std::condition_variable closedCv;  // wakes sleeping tasks when `closed` is set
  std::string username;
  const std::int64_t sessionKey;
  lan::GameInfo game;
  bool disableGproxy = false;
  bool gproxy = false;
  bool leaveGameSent = false;
  bool gameStarted = false;
  std::uint8_t pid = 0;
  bool shouldSpoofcheck = false;
  bool spoofCheckStarted = false;  // one spoof check per game, however often the slots come
  int numEmptyActions = 0;
  int numEmptyActionsUsed = 0;
  bool actionReceived = false;
  Clock::time_point lastActionTime;
  std::int64_t totalLocalPackets = 0;  // the join included
  // Some hosts do not count the join among the frames they received. They tell by acknowledging
  // 0 frames with their answer to the offer (a host that counts the join never can); their
  // counts are then one lower than ours.
  bool joinUncounted = false;
  // The offer must directly follow the join, and the host must answer it before it reads any
  // other frame, for that tell to hold whatever the segmentation: local frames wait here from
  // the join until the host's answer (or until offerAnswerLimit has passed without one).
  bool offerSent = false;
  Clock::time_point offerSentAt;
  bool offerUnanswered = false;  // the limit passed: frames go on unprotected
  std::vector<Bytes> heldForOffer;
  size_t heldBytes = 0;
  std::int64_t totalRemotePackets = 0;
  std::deque<Bytes> localBuffer;
  size_t localBufferBytes = 0;
  std::vector<std::uint8_t> laggers;
  Ipv4 remoteAddr;
  int remotePort = 0;
  std::uint32_t remoteKey = 0;
  Link connecting_;  // a reconnect link not yet in use, so that Close can break it off
  bool closed = false;
  bool seated_ = false;  // holds one of options_.seats
  // What Snapshot shows besides the relay's own state.
  const std::chrono::system_clock::time_point startedAt_ = std::chrono::system_clock::now();
  int hostPort_ = 0;
  bool reconnecting_ = false;
  int reconnections_ = 0;
  struct RttSample {
    std::int64_t frame;  // by our count
    Clock::time_point sent;
  };
  std::optional<RttSample> rttSample_;
  std::optional<Duration> roundTrip_;

  SessionOptions options_;
  std::atomic<int> liveTasks_{0};  // tasks that have not done their work yet
  TaskGroup tasks_;                // last member: destroyed first, after every task has ended
};

}  // namespace quorvane::session
