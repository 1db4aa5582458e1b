// The limits and periods every part of the relay decides by: from the timings, or a test's own.
#pragma once

#include <cstddef>

#include "base/timings.h"

namespace quorvane::relay {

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

}  // namespace quorvane::relay
