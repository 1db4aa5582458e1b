// The decisions of one relayed game, apart from its sockets: what the local game and the host
// send goes in as bytes, with the time; what must be written each way, logged, started or closed
// comes out. Single-threaded, and nothing inside reads a clock, takes a lock or touches a socket,
// so a simulator can run thousands of games a second through it and replay any of them.
//
// Connection drives it over real sockets: it feeds every event under its lock, takes the
// actions and carries them out after releasing the lock.
//
// The host link goes through these states:
//   none → up (the join is sent) → down (lost while protection is armed) → connecting (an
//   attempt is due) → handshake (GPS_RECONNECT sent) → up again, or back to down after a
//   failed attempt. Closing ends every state.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"
#include "platform/log.h"
#include "platform/timings.h"
#include "protocol/bytes.h"
#include "protocol/frame_assembler.h"

namespace quorvane::session {

using protocol::Bytes;

struct RelayLimits {
  // How long the player's frames wait for the host's answer to the offer: four times the time
  // the host took from the join to its slot table (a round trip and its processing), at least
  // kOfferAnswerFloor, at most this. A host that has not answered by then never will.
  Duration offerAnswerLimit = 3s;
  Duration emptyActionPeriod = 60s;  // local silence after which an empty action is fed
  Duration retryPause = 2s;          // between two reconnection attempts
  Duration reconnectGiveUp = 11min;  // no host waits longer for a player
  // A player who leaves while the host is unreachable: how long the relay goes on reconnecting
  // to tell the host, at most (and never past the time the host waits for the player).
  Duration leaveDelivery = 3min;
  // Frames kept for a resend (or held for the offer's answer); past this the game ends.
  size_t maxBufferedBytes = 64u << 20;

  static RelayLimits From(const Timings& t, size_t maxBufferedBytes);
};

// The shortest wait for the offer's answer: below this a host that answers at once on a busy
// machine could be taken for one that never answers.
inline constexpr Duration kOfferAnswerFloor = 500ms;
// While reconnecting, the player is told how it goes at most this often (and at each change).
inline constexpr Duration kOutageChatInterval = 30s;

// What the relay asks of its driver, gathered since the last TakeActions.
struct RelayActions {
  Bytes toHost;                  // whole frames for the current host link, in order
  Bytes toLocal;                 // whole frames for the local game, in order
  std::vector<std::string> log;  // lines for the log, values already clipped
  bool dropHostLink = false;     // the current host link is done with: close it
  bool spoofCheck = false;       // the slot table has come: the spoof check is due
  bool close = false;            // the game is over: write what is queued, close both sides
};

// One consistent look at the relay.
struct RelayCounters {
  std::int64_t totalLocalPackets = 0, totalRemotePackets = 0;  // frames each way, join included
  size_t buffered = 0;                                         // frames kept for a resend
  size_t bufferedBytes = 0, heldBytes = 0;  // kept for a resend; held for the offer's answer
  std::optional<std::chrono::steady_clock::time_point> holdUntil;  // the offer's answer is due
  bool gproxy = false, closed = false;
  bool reconnecting = false;
  std::vector<std::uint8_t> laggers;
  std::uint8_t pid = 0;
  // "joining", "lobby", "loading", "playing", "reconnecting", "leaving" or "ended".
  std::string_view state;
  int emptyActionsGranted = 0, emptyActionsUsed = 0;
  int reconnections = 0;
  std::optional<Duration> reconnectTimeLeft;  // while reconnecting: the protection left
  std::optional<Duration> roundTrip;          // the last timed frame's time to its acknowledgement
  // Why the game ended, or what is going wrong with it, in a player's words; empty while all
  // is well.
  std::string reason;
};

class Relay {
 public:
  using Time = std::chrono::steady_clock::time_point;

  explicit Relay(RelayLimits limits) : limits_(limits) {}

  // The first link is up: the rewritten join goes first on it. `offerProtection`: offer GProxy++
  // to the host at its slot table. `spoofCheck`: ask for the spoof check when the slot table
  // comes.
  void OnJoined(Bytes join, bool offerProtection, bool spoofCheck, Time now);
  void OnLocalBytes(std::span<const std::uint8_t> bytes, Time now);
  // The local game is gone. While protection mends a dropped link, the relay goes on
  // reconnecting for a while to tell the host that the player left.
  void OnLocalLost(const Error& why, Time now);
  void OnHostBytes(std::span<const std::uint8_t> bytes, Time now);
  // The current host link broke, ended or stayed silent too long.
  void OnHostLost(const Error& why, Time now);
  // While down: when the next reconnection attempt is due (none in any other state).
  std::optional<Time> NextAttempt() const;
  // The attempt is due: true when the driver is to connect to ReconnectPort now. False when the
  // game is over or protection has given up (and the game is closed).
  bool OnAttemptDue(Time now);
  void OnConnectFailed(const Error& why, Time now);
  // A new link to the reconnect port is up: the GPS_RECONNECT goes first on it.
  void OnHostLinkUp();
  // The earliest moment at which OnTick has a decision to make: the offer's answer overdue, an
  // empty action owed, protection given up, a leave no longer deliverable. None when nothing
  // waits on the time (the reconnection's attempts have their own time, NextAttempt). A driver
  // calls OnTick at this moment (or at any later event); once it has, the deadline has moved on.
  std::optional<Time> NextDeadline() const;
  // Time passes: whatever fell due by `now` is decided.
  void OnTick(Time now);
  void Close();

  bool Closed() const { return closed_; }
  std::uint16_t ReconnectPort() const { return remotePort_; }
  RelayCounters Counters(Time now) const;
  RelayActions TakeActions();

 private:
  enum class Link { kNone, kUp, kDown, kConnecting, kHandshake };

  void onLocalFrame(Bytes frame, Time now);
  void onHostFrame(const Bytes& frame, Time now);
  void onHostW3gs(const Bytes& frame, Time now);
  void onSlotInfo(const Bytes& frame, Time now);
  void onHostGproxy(const Bytes& frame, Time now);
  void onReconnectAnswer(const Bytes& frame, Time now);
  void onAck(std::uint32_t hostCount, Time now);
  void onReject(std::uint32_t reason);
  void unqueue(std::int64_t hostCount, Time now);
  void linkFailed(Time now);
  void giveUp();
  bool reconnecting() const;
  void tellLeave();
  void heardLeave();
  bool bufferLocal(const Bytes& frame);  // false past the limit
  bool holdingForOffer() const;
  void releaseHeld();
  void toHost(const Bytes& frame, Time now);
  void fillEmptyActions(bool continued);
  void feedEmptyAction(Time now);
  void chat(const std::string& message);
  void end(std::string reason);  // Close, saying why
  void overflow();
  Duration protectionLeft(Time now) const;

  template <typename... Args>
  void note(fmt::format_string<Args...> format, Args&&... args);

  const RelayLimits limits_;
  bool offerProtection_ = false;
  bool spoofCheck_ = false;
  RelayActions out_;
  protocol::FrameAssembler localIn_, hostIn_;
  Link link_ = Link::kNone;
  bool closed_ = false;
  std::string endReason_;

  // The game as the host's frames tell it.
  std::uint8_t pid_ = 0;
  bool gameStarted_ = false;
  bool actionReceived_ = false;
  Time lastActionTime_{};
  bool leaveGameSent_ = false;
  std::string rejectedBecause_;  // the host refused the join, and why
  bool spoofCheckAsked_ = false;
  std::int64_t totalLocalPackets_ = 0;  // the join included
  std::int64_t totalRemotePackets_ = 0;
  std::vector<std::uint8_t> laggers_;

  // GProxy++.
  bool gproxy_ = false;
  std::uint16_t remotePort_ = 0;
  std::uint32_t remoteKey_ = 0;
  int numEmptyActions_ = 0;
  int numEmptyActionsUsed_ = 0;
  // Some hosts do not count the join among the frames they received. They tell by acknowledging
  // 0 frames with their answer to the offer (a host that counts the join never can); their
  // counts are then one lower than ours.
  bool joinUncounted_ = false;
  // For that tell to hold whatever the segmentation, the offer directly follows the join and the
  // host answers it before it reads any other frame: local frames wait here from the join until
  // the answer, or until offerAnswerLimit has passed without one.
  bool offerSent_ = false;
  Time joinedAt_{};
  Time offerSentAt_{};
  Duration offerLimit_{};         // this host's, from its time to the slot table
  bool offerUnanswered_ = false;  // for good: a late answer is not taken
  bool lateAnswerNoted_ = false;
  std::vector<Bytes> held_;
  size_t heldBytes_ = 0;
  std::deque<Bytes> localBuffer_;  // sent while protected, not yet acknowledged
  size_t localBufferBytes_ = 0;

  // The reconnection.
  Time outageSince_{};
  Time nextAttempt_{};
  std::optional<Time> outageChatAt_;  // when the player was last told how it goes
  bool leaving_ = false;              // the local game left while the host was unreachable
  Time leaveBy_{};                    // the last moment the leave can still reach the host
  int reconnections_ = 0;
  struct RttSample {
    std::int64_t frame;  // by our count
    Time sent;
  };
  std::optional<RttSample> rttSample_;
  std::optional<Duration> roundTrip_;
};

template <typename... Args>
void Relay::note(fmt::format_string<Args...> format, Args&&... args) {
  out_.log.push_back(FormatForLog(format, std::forward<Args>(args)...));
}

}  // namespace quorvane::session
