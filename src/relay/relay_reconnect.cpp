// The relay's reconnection: a lost link, the overlapping attempts while the host is
// unreachable, the GPS_RECONNECT handshake and the resend, a leave delivered after an outage,
// a refusal, and the end of protection.
#include <algorithm>

#include "protocol/gproxy_messages.h"
#include "protocol/w3gs_messages.h"
#include "relay/relay.h"

namespace quorvane::relay {

namespace gps = protocol::gps;
namespace w3gs = protocol::w3gs;

void Relay::OnHostLost(const Error& why, Time now) {
  if (closed_) return;
  if (link_ == Link::kHandshake) {
    note("[conn] error reading packet while expecting GPS_RECONNECT: {}", why.message);
    return linkFailed(now);
  }
  if (link_ != Link::kUp) return;
  bool cut = why.code == ErrorCode::kEndOfStream && hostIn_.InsideFrame();
  note("[conn] error reading remote: {}", cut ? "unexpected EOF" : why.message);
  out_.dropHostLink = true;
  if (leaveGameSent_ && !leaving_) return end("You left the game.");
  // The leave went out on this link, and the host ended it: the host has let the player go.
  if (leaving_ && leaveGameSent_ && why.code == ErrorCode::kEndOfStream) {
    note("[conn] the host closed the link after the leave");
    return end("You left the game.");
  }
  if (!rejectedBecause_.empty()) return end(rejectedBecause_);
  if (!gproxy_ || !actionReceived_) return end("The host closed the game.");
  outageBegins(now);
  if (countsUnsure_) cannotMend(now);
}

// The host counts the player as protected and waits: it is told that the player left, on a
// link that carries nothing else, as it would be after a leave during an outage.
void Relay::cannotMend(Time now) {
  mendless_ = true;
  if (leaving_) return;  // the leave goes as it is
  note(
      "[conn] the drop cannot be mended: the host's late answer left its count of our frames "
      "unknown; telling the host that the player left");
  chat(
      "Disconnect protection cannot mend this drop: the host answered its offer too late. The "
      "host is told that you left.");
  leaving_ = true;
  leaveBy_ = now + std::min(protectionLeft(now), limits_.leaveDelivery);
}

void Relay::outageBegins(Time now) {
  link_ = Link::kDown;
  outageSince_ = nextAttempt_ = now;
  outageChatAt_.reset();
  history_.OutageBegins(now);
}

bool Relay::reconnecting() const {
  return !closed_ && (link_ == Link::kDown || link_ == Link::kHandshake);
}

// The handshake failed: its link goes, and the next attempt is due as soon as the spacing
// allows (a host that accepts and closes at once must not be asked in a loop).
void Relay::linkFailed(Time now) {
  out_.dropHostLink = true;
  link_ = Link::kDown;
  nextAttempt_ = std::max(now, lastAttemptAt_ + limits_.attemptSpacing);
}

void Relay::reconnectionTick(Time now) {
  if (now - outageSince_ >= limits_.reconnectGiveUp) return giveUp();
  if (link_ == Link::kHandshake && now - handshakeSince_ >= limits_.reconnectAnswerLimit) {
    note("[conn] no answer to GPS_RECONNECT within {} ms; trying again",
         limits_.reconnectAnswerLimit.count());
    linkFailed(now);
  }
  if (link_ == Link::kDown && now >= nextAttempt_ && attempts_.size() < kMaxAttemptsInFlight) {
    startAttempt(now);
  }
}

void Relay::startAttempt(Time now) {
  attempts_.push_back(++lastAttempt_);
  out_.connect.push_back(lastAttempt_);
  lastAttemptAt_ = now;
  nextAttempt_ = now + limits_.attemptSpacing;
  tellOutage(now);
}

// The player hears of the outage when it starts, then every so often: not at every attempt.
void Relay::tellOutage(Time now) {
  if (outageChatAt_ && now - *outageChatAt_ < kOutageChatInterval) return;
  outageChatAt_ = now;
  if (leaving_) {
    note("[conn] reconnecting to tell the host that the player left");
    return;
  }
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(protectionLeft(now)).count();
  note(
      "[conn] disconnected from remote server, attempting gproxy++ reconnection ({} seconds "
      "remain)",
      seconds);
  chat(seconds > 0 ? fmt::format("You have been disconnected from the server. Attempting "
                                 "GProxy++ reconnection, {} seconds remain.",
                                 seconds)
                   : std::string("You have been disconnected from the server. The host may have "
                                 "dropped you by now. Attempting GProxy++ reconnection all the "
                                 "same, for a while."));
}

bool Relay::forgetAttempt(int attempt) {
  auto it = std::find(attempts_.begin(), attempts_.end(), attempt);
  if (it == attempts_.end()) return false;
  attempts_.erase(it);
  return true;
}

void Relay::OnConnectFailed(int attempt, const Error& why, Time) {
  if (!forgetAttempt(attempt) || closed_ || link_ != Link::kDown) return;
  refusedInARow_ = why.code == ErrorCode::kRefused ? refusedInARow_ + 1 : 0;
  note("[conn] reconnect error: {}", why.message);
}

bool Relay::OnHostLinkUp(int attempt, Time now) {
  if (!forgetAttempt(attempt) || closed_ || link_ != Link::kDown) return false;
  link_ = Link::kHandshake;
  handshakeSince_ = now;
  refusedInARow_ = 0;
  hostIn_.Reset();
  out_.deadLinkLimit = limits_.deadLinkLimit;  // a path that dies again is noticed as fast
  protocol::Append(hostOut(),
                   gps::Encode(gps::Reconnect{pid_, remoteKey_,
                                              static_cast<std::uint32_t>(totalRemotePackets_)}));
  return true;
}

void Relay::onReconnectAnswer(Frame frame, Time now) {
  if (auto reject = gps::Decode<gps::Reject>(frame)) return onReject(reject->reason);
  auto answer = gps::Decode<gps::ReconnectAnswer>(frame);
  if (!answer) {
    note("[conn] expected GPS_RECONNECT but got {}, {}, len={}", frame[0], frame[1], frame.size());
    return linkFailed(now);
  }
  link_ = Link::kUp;
  history_.OutageEnds(now);
  if (mendless_) {
    // The leave goes alone on this link: a resend could be off by one.
    protocol::Append(hostOut(), w3gs::LeaveGamePacket());
    bool playerLeft = leaveGameSent_ || localGone_;
    leaveGameSent_ = true;
    return end(playerLeft ? "You left the game."
                          : "Disconnect protection could not mend the drop: the host answered "
                            "its offer too late.");
  }
  unqueue(answer->received);
  // The resend and the switch happen in one step: no frame read meanwhile is skipped or
  // overtakes a resent one. The frames stay buffered until acknowledged.
  localBuffer_.ForEachRun([this](Frame run) { protocol::Append(hostOut(), run); });
  ++reconnections_;
  out_.sampleRoundTrip = true;
  if (leaving_) return tellLeave();
  chat("===== GProxy++ reconnected to the server! =====");
}

// The link is back while the player is leaving: the leave goes after the resent frames, kept
// like them for a resend, and the game ends once the host has acknowledged it all.
void Relay::tellLeave() {
  if (!leaveGameSent_) {
    Bytes leave = w3gs::LeaveGamePacket();
    if (!bufferLocal(leave)) return overflow();
    ++totalLocalPackets_;
    leaveGameSent_ = true;
    protocol::Append(hostOut(), leave);
  }
  note("[conn] reconnected; telling the host that the player left");
  if (localBuffer_.Empty()) heardLeave();
}

void Relay::heardLeave() {
  note("[conn] the host has heard that the player left");
  end("You left the game.");
}

// A refusal is final: the host has let the player go, and asking again cannot change that.
void Relay::onReject(std::uint32_t reason) {
  std::string why = reason == gps::kRejectInvalid    ? "the reconnection was invalid"
                    : reason == gps::kRejectNotFound ? "the player was not found"
                                                     : fmt::format("reason {}", reason);
  out_.dropHostLink = true;
  // After the leave went out, a host that no longer knows the player has had it.
  if (leaving_ && leaveGameSent_) {
    note("[conn] the host has let the player go (a reconnection after the leave: reason {})",
         reason);
    return end("You left the game.");
  }
  note("[conn] the host refused the reconnection ({}, reason {})", why, reason);
  chat(fmt::format("The host refused the GProxy++ reconnection: {}.", why));
  end(fmt::format("The host refused the reconnection: {}.", why));
}

void Relay::OnRoundTrip(Duration roundTrip, Time now) {
  if (closed_) return;
  roundTrip_ = roundTrip;
  history_.AddRoundTrip(roundTrip, now);
}

// Past the time any host waits for a player, trying again cannot help.
void Relay::giveUp() {
  auto minutes = std::chrono::duration_cast<std::chrono::minutes>(limits_.reconnectGiveUp).count();
  note("[conn] disconnect protection gave up after {} minutes", minutes);
  std::string line = fmt::format(
      "Disconnect protection gave up: the host could not be reached for {} minutes.", minutes);
  chat(line);
  end(line);
}

}  // namespace quorvane::relay
