// The relay's link to the host and its reconnection:
//   none → up (the join is sent) → down (lost while protection is armed) → handshake (an
//   attempt connected; GPS_RECONNECT sent on it) → up again, or back to down after a failed
//   handshake. While down, attempts overlap: a new connect starts every attemptSpacing (at most
//   kMaxAttemptsInFlight at once), so that the first moment the route is back is the moment a
//   connect gets through.
// Also the leave that an outage holds up: the player left while the host was unreachable, and
// the host is told once the link is back, for as long as it still waits. State and rules only.
#pragma once

#include <chrono>
#include <optional>
#include <vector>

#include "relay/relay_limits.h"

namespace quorvane::relay {

class HostLink {
 public:
  using Time = std::chrono::steady_clock::time_point;

  explicit HostLink(const RelayLimits& limits) : limits_(limits) {}

  bool None() const { return state_ == State::kNone; }
  bool Up() const { return state_ == State::kUp; }
  bool Down() const { return state_ == State::kDown; }
  bool InHandshake() const { return state_ == State::kHandshake; }
  // The host's bytes are read: up, or waiting for the answer to GPS_RECONNECT.
  bool Reading() const { return Up() || InHandshake(); }
  bool Reconnecting() const { return Down() || InHandshake(); }

  void FirstUp(Time now) {
    state_ = State::kUp;
    lastHeard_ = now;
  }
  void Heard(Time now) { lastHeard_ = now; }
  Duration SilentFor(Time now) const {
    return std::chrono::duration_cast<Duration>(now - lastHeard_);
  }

  void OutageBegins(Time now);
  // The handshake failed: the next attempt is due as soon as the spacing allows (a host that
  // accepts and closes at once must not be asked in a loop).
  void HandshakeFailed(Time now);
  bool GiveUpDue(Time now) const { return now - outageSince_ >= limits_.reconnectGiveUp; }
  bool HandshakeOverdue(Time now) const {
    return InHandshake() && now - handshakeSince_ >= limits_.reconnectAnswerLimit;
  }
  bool AttemptDue(Time now) const {
    return Down() && now >= nextAttempt_ && attempts_.size() < kMaxAttemptsInFlight;
  }
  int StartAttempt(Time now);  // the new attempt's number
  bool Forget(int attempt);    // false: it was not under way
  // An attempt failed (`refused`: at once, by the host); false when it was not under way or
  // is of no interest any more.
  bool AttemptFailed(int attempt, bool refused);
  // An attempt connected; true: the handshake begins on it.
  bool AttemptUp(int attempt, Time now);
  void Resumed() {
    state_ = State::kUp;
    ++reconnections_;
  }
  void Restored() { state_ = State::kUp; }  // up again, for a leave alone
  int Reconnections() const { return reconnections_; }
  // True when the player is to hear how the outage goes (at its start, then every so often).
  bool TellOutage(Time now);
  // The host refuses every attempt: it has most likely closed the game.
  bool Refusing() const { return refusedInARow_ >= kRefusalsNamed; }

  // The player left while the host is unreachable: the host is told by `by`.
  void Leave(Time by) {
    leaving_ = true;
    leaveBy_ = by;
  }
  bool Leaving() const { return leaving_; }
  bool LeaveOverdue(Time now) const { return leaving_ && now >= leaveBy_; }
  // The drop cannot be mended: the reconnection only carries the leave.
  void Mendless() { mendless_ = true; }
  bool IsMendless() const { return mendless_; }

  // The link's own deadlines, the earliest first (`consider` is called with each).
  template <typename Consider>
  void Deadlines(Consider&& consider) const;

 private:
  enum class State { kNone, kUp, kDown, kHandshake };

  const RelayLimits limits_;
  State state_ = State::kNone;
  Time lastHeard_{};  // the last bytes from the host, on any link
  Time outageSince_{};
  Time nextAttempt_{};
  Time handshakeSince_{};
  Time lastAttemptAt_{};
  std::vector<int> attempts_;  // under way
  int lastAttempt_ = 0;
  std::optional<Time> outageToldAt_;  // when the player was last told how it goes
  int reconnections_ = 0;
  // Reconnection attempts refused at once, one after the other: a host that refuses every one
  // has most likely closed the game, and the page says so rather than that it is silent.
  int refusedInARow_ = 0;
  bool leaving_ = false;
  Time leaveBy_{};  // the last moment the leave can still reach the host
  bool mendless_ = false;
};

template <typename Consider>
void HostLink::Deadlines(Consider&& consider) const {
  if (Reconnecting()) consider(outageSince_ + limits_.reconnectGiveUp);
  if (Down() && attempts_.size() < kMaxAttemptsInFlight) consider(nextAttempt_);
  if (InHandshake()) consider(handshakeSince_ + limits_.reconnectAnswerLimit);
  if (leaving_) consider(leaveBy_);
}

}  // namespace quorvane::relay
