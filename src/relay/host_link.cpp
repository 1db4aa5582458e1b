/*
 * Moves the link between down and handshake, numbering each attempt so that a result counts once,
 * and only while the link is down.
 */
#include "relay/host_link.h"

#include <algorithm>

namespace quorvane::relay {

void HostLink::OutageBegins(Time now) {
  state_ = State::kDown;
  outageSince_ = nextAttempt_ = now;
  outageToldAt_.reset();
}

void HostLink::HandshakeFailed(Time now) {
  state_ = State::kDown;
  // With a spacing of 2 s and the last attempt at 10 s, a failure at 11 s waits until 12 s; one at
  // 15 s retries at once.
  nextAttempt_ = std::max(now, lastAttemptAt_ + limits_.attemptSpacing);
}

int HostLink::StartAttempt(Time now) {
  attempts_.push_back(++lastAttempt_);
  lastAttemptAt_ = now;
  nextAttempt_ = now + limits_.attemptSpacing;
  return lastAttempt_;
}

bool HostLink::Forget(int attempt) {
  auto it = std::find(attempts_.begin(), attempts_.end(), attempt);
  if (it == attempts_.end()) return false;
  attempts_.erase(it);
  return true;
}

bool HostLink::AttemptFailed(int attempt, bool refused) {
  // Forget comes first so that a result arriving outside an outage still frees its in-flight
  // place.
  if (!Forget(attempt) || !Down()) return false;
  refusedInARow_ = refused ? refusedInARow_ + 1 : 0;
  return true;
}

bool HostLink::AttemptUp(int attempt, Time now) {
  if (!Forget(attempt) || !Down()) return false;
  state_ = State::kHandshake;
  handshakeSince_ = now;
  refusedInARow_ = 0;
  return true;
}

bool HostLink::TellOutage(Time now) {
  if (outageToldAt_ && now - *outageToldAt_ < kOutageChatInterval) return false;
  outageToldAt_ = now;
  return true;
}

}  // namespace quorvane::relay
