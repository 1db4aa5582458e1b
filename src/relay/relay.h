// The decisions of one relayed game, apart from its sockets: what the local game and the host
// send goes in as bytes, with the time; what must be written each way, logged, started or closed
// comes out. Single-threaded, and nothing inside reads a clock, takes a lock or touches a socket,
// so a simulator can run thousands of games a second through it and replay any of them.
//
// Connection drives it over real sockets: it feeds every event under its lock, takes the
// actions and carries them out after releasing the lock.
//
// It is made of three parts, each with its own state and limits: what the game's frames tell
// (GameFrames), disconnect protection with its offer, acknowledgements and resend buffer
// (Protection), and the host link with its reconnection (HostLink). The relay reads the frames,
// asks the parts and writes what they decide.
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
#include "relay/game_frames.h"
#include "relay/host_link.h"
#include "relay/link_history.h"
#include "relay/protection.h"
#include "relay/relay_limits.h"

namespace quorvane::relay {

using protocol::Bytes;

// What the relay asks of its driver, gathered since the last TakeActions.
struct RelayActions {
  void Clear();  // empty, keeping the storage

  Bytes toHost;  // whole frames for the current host link, in order
  // Bytes of the piece OnLocalBytes was lent, which follow toHost on the link: valid only until
  // the reader reuses the piece's storage.
  std::span<const std::uint8_t> toHostLent;
  Bytes toLocal;  // whole frames for the local game, in order
  // Bytes of the piece OnHostBytes was lent, which follow toLocal on the local link: valid only
  // until the host reader reads into the piece again.
  std::span<const std::uint8_t> toLocalLent;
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

  explicit Relay(RelayLimits limits) : limits_(limits), protection_(limits), link_(limits) {}

  // The first link is up: the rewritten join goes first on it. `offerProtection`: offer GProxy++
  // to the host at its slot table. `spoofCheck`: ask for the spoof check when the slot table
  // comes.
  void OnJoined(const Bytes& join, bool offerProtection, bool spoofCheck, Time now);
  // With `keep`, which keeps `bytes` unchanged for as long as it is held, the frames are not
  // copied: those passed on as they are go out as a view of `bytes` (RelayActions::toHostLent),
  // and the resend buffer holds them where they are.
  void OnLocalBytes(std::span<const std::uint8_t> bytes, Time now, FrameQueue::Keep keep = {});
  // The local game is gone. While protection mends a dropped link, the relay goes on
  // reconnecting for a while to tell the host that the player left.
  void OnLocalLost(const Error& why, Time now);
  // With `lend` (the driver keeps `bytes` unchanged until it has carried out the actions and
  // ended the loan), the host's frames that reach the local game unchanged are not copied: they
  // go out as a view of `bytes` (RelayActions::toLocalLent).
  void OnHostBytes(std::span<const std::uint8_t> bytes, Time now, bool lend = false);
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
  std::uint16_t ReconnectPort() const { return protection_.Port(); }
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
  using Frame = protocol::FrameAssembler::Frame;
  void onLocalRun(Frame run, size_t frames);  // consecutive whole frames, no leave among many
  void passOn(Frame run);                     // to the host as they are
  Bytes& hostOut();                           // what goes to the host, the lent view copied
  void passToLocal(Frame run);                // to the local game as they are
  Bytes& localOut();                          // what goes to the local game, the lent view copied
  void onLocalFrame(Frame frame);
  void onHostActions(Frame run, size_t frames, Time now);  // consecutive W3GS_INCOMING_ACTIONs
  void acknowledge(std::int64_t count, size_t frames);
  void onHostFrame(Frame frame, Time now);
  void onHostW3gs(Frame frame, Time now);
  void onAction(Time now);
  void onSlotInfo(Frame frame, Time now);
  void onHostGproxy(Frame frame);
  void onAnswer(const protocol::gps::InitAnswer& answer);
  void onAck(std::uint32_t hostCount);
  void onReconnectAnswer(Frame frame, Time now);
  void onReject(std::uint32_t reason);
  void unqueue(std::int64_t hostCount);
  void leaveAcked();
  void linkFailed(Time now);
  void outageBegins(Time now);
  void reconnectionTick(Time now);
  void startAttempt(Time now);
  void tellOutage(Time now);
  void cannotMend(Time now);
  void armDeadLinkLimit();
  void giveUp();
  bool reconnecting() const { return !closed_ && link_.Reconnecting(); }
  void leaveLater(Time now);
  void tellLeave();
  void heardLeave();
  void releaseHeld();
  void fillEmptyActions(bool continued);
  void feedEmptyAction(Time now);
  void chat(const std::string& message);
  void end(std::string reason);  // Close, saying why
  void overflow();
  Duration protectionLeft(Time now) const;
  // What the parts must never get into, whatever the bytes and the times: cheap checks, in
  // the builds that check.
  void checkInvariants() const;

  template <typename... Args>
  void note(fmt::format_string<Args...> format, Args&&... args);

  const RelayLimits limits_;
  GameFrames game_;
  Protection protection_;
  HostLink link_;
  bool spoofCheck_ = false;
  bool spoofCheckAsked_ = false;
  RelayActions out_;
  // Within OnLocalBytes(keep): the piece, whose frames may be lent, and what keeps it.
  Frame lendable_;
  FrameQueue::Keep keep_;
  bool lendable(Frame run) const;
  Frame hostLendable_;  // within OnHostBytes(lend): the piece
  protocol::FrameAssembler localIn_, hostIn_;
  bool closed_ = false;
  bool localGone_ = false;  // the local game's connection has ended
  std::string endReason_;
  std::optional<Duration> roundTrip_;
  LinkHistory history_;
};

template <typename... Args>
void Relay::note(fmt::format_string<Args...> format, Args&&... args) {
  out_.log.push_back(FormatForLog(format, std::forward<Args>(args)...));
}

}  // namespace quorvane::relay
