// The decisions of one relayed game, apart from its sockets: what the local game and the host
// send goes in as bytes, with the time; what must be written each way, logged, started or closed
// comes out. Single-threaded, and nothing inside reads a clock, takes a lock or touches a socket,
// so a simulator can run thousands of games a second through it and replay any of them.
//
// Connection drives it over real sockets: it feeds every event under its lock, takes the
// actions and carries them out after releasing the lock.
//
// The host link goes through these states:
//   none → up (the join is sent) → down (lost while protection is armed) → handshake (an
//   attempt connected; GPS_RECONNECT sent on it) → up again, or back to down after a failed
//   handshake. While down, attempts overlap: a new connect starts every attemptSpacing (at most
//   kMaxAttemptsInFlight at once), so that the first moment the route is back is the moment a
//   connect gets through. Closing ends every state.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/log.h"
#include "base/timings.h"
#include "protocol/bytes.h"
#include "protocol/frame_assembler.h"
#include "relay/frame_queue.h"
#include "relay/link_history.h"

namespace quorvane::relay {

using protocol::Bytes;

struct RelayLimits {
  // How long the player's frames wait for the host's answer to the offer: four times the time
  // the host took from the join to its slot table (a round trip and its processing), at least
  // kOfferAnswerFloor, at most this. A host that has not answered by then never will.
  Duration offerAnswerLimit = 3s;
  Duration emptyActionPeriod = 60s;       // local silence after which an empty action is fed
  Duration attemptSpacing = 500ms;        // between the starts of two reconnection attempts
  Duration reconnectAnswerLimit = 2s;     // a GPS_RECONNECT unanswered this long is tried again
  Duration deadLinkLimit = 3s;            // the kernel's limit for a protected link in play
  Duration deadLinkLimitBeforePlay = 6s;  // the same before the first action (see Timings)
  Duration reconnectGiveUp = 11min;       // no host waits longer for a player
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
// Connects under way at once while the host is unreachable: enough for a new one every
// attemptSpacing while older ones wait out their limit, few enough to stay a handful of tasks.
inline constexpr size_t kMaxAttemptsInFlight = 6;
// Reconnection attempts refused in a row after which the page says that the host refuses (a
// second and a half of attempts): one refusal may be a host restarting its listener.
inline constexpr int kRefusalsNamed = 3;

// What the relay asks of its driver, gathered since the last TakeActions.
struct RelayActions {
  void Clear();  // empty, keeping the storage

  Bytes toHost;  // whole frames for the current host link, in order
  // Bytes of the piece OnLocalBytes was lent, which follow toHost on the link: valid only until
  // the reader reuses the piece's storage.
  std::span<const std::uint8_t> toHostLent;
  Bytes toLocal;                 // whole frames for the local game, in order
  std::vector<std::string> log;  // lines for the log, values already clipped
  bool dropHostLink = false;     // the current host link is done with: close it
  std::vector<int> connect;      // reconnection attempts to start now (connect to ReconnectPort)
  // For the current host link: the kernel is to declare it dead after this long without an
  // acknowledgement from the host's kernel (TcpConnection::SetDeadLinkLimit).
  std::optional<Duration> deadLinkLimit;
  bool sampleRoundTrip = false;  // tell OnRoundTrip the current host link's kernel round trip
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
  std::optional<Duration> roundTrip;          // the kernel's smoothed round trip to the host
  std::optional<Duration> silentFor;          // while reconnecting: since the host was last heard
};

class Relay {
 public:
  using Time = std::chrono::steady_clock::time_point;

  explicit Relay(RelayLimits limits) : limits_(limits) {}

  // The first link is up: the rewritten join goes first on it. `offerProtection`: offer GProxy++
  // to the host at its slot table. `spoofCheck`: ask for the spoof check when the slot table
  // comes.
  void OnJoined(Bytes join, bool offerProtection, bool spoofCheck, Time now);
  // With `keep`, which keeps `bytes` unchanged for as long as it is held, the frames are not
  // copied: those passed on as they are go out as a view of `bytes` (RelayActions::toHostLent),
  // and the resend buffer holds them where they are.
  void OnLocalBytes(std::span<const std::uint8_t> bytes, Time now, FrameQueue::Keep keep = {});
  // The local game is gone. While protection mends a dropped link, the relay goes on
  // reconnecting for a while to tell the host that the player left.
  void OnLocalLost(const Error& why, Time now);
  void OnHostBytes(std::span<const std::uint8_t> bytes, Time now);
  // The current host link broke, ended or stayed silent too long.
  void OnHostLost(const Error& why, Time now);
  // An attempt that RelayActions::connect started has failed.
  void OnConnectFailed(int attempt, const Error& why, Time now);
  // An attempt has connected. True: it is the host link now, and the GPS_RECONNECT goes first
  // on it. False: it is not needed (another came first, or the game is over): close it unused.
  bool OnHostLinkUp(int attempt, Time now);
  // The kernel's round trip of the current host link, as RelayActions::sampleRoundTrip asked.
  void OnRoundTrip(Duration roundTrip, Time now);
  // The earliest moment at which OnTick has a decision to make: the offer's answer overdue, an
  // empty action owed, a reconnection attempt due, a GPS_RECONNECT unanswered too long,
  // protection given up, a leave no longer deliverable. None when nothing waits on the time. A
  // driver calls OnTick at this moment (or at any later event); once it has, the deadline has
  // moved on.
  std::optional<Time> NextDeadline() const;
  // Time passes: whatever fell due by `now` is decided.
  void OnTick(Time now);
  void Close();

  bool Closed() const { return closed_; }
  std::uint16_t ReconnectPort() const { return remotePort_; }
  RelayCounters Counters(Time now) const;
  // Why the game ended, or what is going wrong with it, in a player's words; empty while all is
  // well.
  std::string Reason(Time now) const;
  // The link's last few minutes, for the page (apart from Counters, which the relay's driver and
  // simulator look at after every event).
  const LinkHistory& History() const { return history_; }
  RelayActions TakeActions();
  // The same into `into`, whose storage (cleared) the relay keeps for what comes next: a driver
  // that takes its actions this way costs no allocation per event.
  void TakeActions(RelayActions& into);

 private:
  enum class Link { kNone, kUp, kDown, kHandshake };

  using Frame = protocol::FrameAssembler::Frame;
  void onLocalRun(Frame run, size_t frames);  // consecutive whole frames, no leave among many
  void passOn(Frame run);                     // to the host as they are
  Bytes& hostOut();                           // what goes to the host, the lent view copied
  void onLocalFrame(Frame frame);
  void onHostActions(Frame run, size_t frames, Time now);  // consecutive W3GS_INCOMING_ACTIONs
  void onHostFrame(Frame frame, Time now);
  void onHostW3gs(Frame frame, Time now);
  void onSlotInfo(Frame frame, Time now);
  void onHostGproxy(Frame frame);
  void onReconnectAnswer(Frame frame, Time now);
  void onAck(std::uint32_t hostCount);
  void onReject(std::uint32_t reason);
  void unqueue(std::int64_t hostCount);
  void linkFailed(Time now);
  void outageBegins(Time now);
  void reconnectionTick(Time now);
  void startAttempt(Time now);
  bool forgetAttempt(int attempt);  // false: it was not under way
  void tellOutage(Time now);
  void cannotMend(Time now);
  void armDeadLinkLimit();
  void giveUp();
  bool reconnecting() const;
  void tellLeave();
  void heardLeave();
  bool bufferLocal(Frame frame);  // false past the limit
  bool keeping() const { return gproxy_ || keptForLateAnswer_; }
  bool holdingForOffer() const;
  void releaseHeld();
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
  // Within OnLocalBytes(keep): the piece, whose frames may be lent, and what keeps it.
  Frame lendable_;
  FrameQueue::Keep keep_;
  bool lendable(Frame run) const;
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
  bool offerUnanswered_ = false;  // the limit passed without an answer
  // Past the limit the game goes on unprotected, but its frames are still kept as if protected
  // (within maxBufferedBytes): a late answer is then adopted whole, so that the local game gets
  // the empty actions the host now sends every other player, and the host, which counts this
  // player as protected from its answer on, is never left waiting for a reconnection.
  bool keptForLateAnswer_ = false;
  bool lateAnswerNoted_ = false;
  std::int64_t sentAtOffer_ = 0;
  // A late answer after frames went out behind the offer: a host that reads ahead of its answer
  // may have counted some of them, so its first count no longer tells whether it counts the
  // join. Until a count proves it (0: it does not; all we sent: it does), nothing is dropped
  // that a host of either kind could lack, and a drop cannot be mended exactly: the host is
  // then told that the player left rather than sent a resend that might be off by one.
  bool countsUnsure_ = false;
  bool mendless_ = false;   // such a drop: the reconnection only carries the leave
  bool localGone_ = false;  // the local game's connection has ended
  FrameQueue held_;
  FrameQueue localBuffer_;  // sent while protected, not yet acknowledged

  // The reconnection.
  Time lastHeard_{};  // the last bytes from the host, on any link
  Time outageSince_{};
  Time nextAttempt_{};
  Time handshakeSince_{};
  Time lastAttemptAt_{};
  std::vector<int> attempts_;  // under way
  int lastAttempt_ = 0;
  std::optional<Time> outageChatAt_;  // when the player was last told how it goes
  bool leaving_ = false;              // the local game left while the host was unreachable
  Time leaveBy_{};                    // the last moment the leave can still reach the host
  int reconnections_ = 0;
  // Reconnection attempts refused at once, one after the other: a host that refuses every one
  // has most likely closed the game, and the page says so rather than that it is silent.
  int refusedInARow_ = 0;
  std::optional<Duration> roundTrip_;
  LinkHistory history_;
};

template <typename... Args>
void Relay::note(fmt::format_string<Args...> format, Args&&... args) {
  out_.log.push_back(FormatForLog(format, std::forward<Args>(args)...));
}

}  // namespace quorvane::relay
