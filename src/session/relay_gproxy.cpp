// The relay's GProxy++ decisions: the offer and its answer, acknowledgements and the resend
// buffer, empty actions standing in for game steps, and the reconnection.
#include <algorithm>

#include "protocol/frame.h"
#include "protocol/gproxy_messages.h"
#include "protocol/w3gs_messages.h"
#include "session/relay.h"

namespace quorvane::session {

namespace gps = protocol::gps;
namespace w3gs = protocol::w3gs;

bool Relay::holdingForOffer() const {
  return offerProtection_ && !gproxy_ && (!offerSent_ || !offerUnanswered_);
}

void Relay::releaseHeld() {
  for (Bytes& frame : held_) {
    // Once protection is armed, what goes to the host is kept for a resend, as every frame.
    if (bufferLocal(frame)) protocol::Append(out_.toHost, frame);
  }
  held_.clear();
  heldBytes_ = 0;
}

void Relay::onHostGproxy(const Bytes& frame, Time now) {
  if (auto answer = gps::Decode<gps::InitAnswer>(frame)) {
    if (offerUnanswered_ && !gproxy_) {
      // The frames released meanwhile went unbuffered, and the host's counts can no longer tell
      // whether it counts the join: protecting now could resend a frame the host has or skip
      // one it lacks. The game goes on as it was, without.
      if (!lateAnswerNoted_) note("[conn] the host answered the gproxy++ offer too late; ignored");
      lateAnswerNoted_ = true;
      return;
    }
    gproxy_ = true;
    remotePort_ = answer->reconnectPort;
    remoteKey_ = answer->reconnectKey;
    numEmptyActions_ = answer->emptyActions;
    releaseHeld();  // the game's frames go on, behind the answer
    note("[conn] gproxy handshake complete, disconnect protection ready (num={})",
         numEmptyActions_);
    chat(fmt::format("Disconnect protection ready, with {} empty actions.", numEmptyActions_));
  } else if (auto ack = gps::Decode<gps::Ack>(frame); ack && gproxy_) {
    onAck(ack->received, now);
  }  // anything else of the family is ignored, and so are acknowledgements without protection
}

void Relay::onAck(std::uint32_t hostCount, Time now) {
  if (hostCount == 0 && !joinUncounted_) {
    joinUncounted_ = true;
    note("[conn] host does not count the join; counts adjusted by one");
  }
  unqueue(hostCount, now);
}

// Drops the frames the host has, by the host's own count (see joinUncounted_).
void Relay::unqueue(std::int64_t hostCount, Time now) {
  std::int64_t lastPacket = hostCount + (joinUncounted_ ? 1 : 0);
  if (rttSample_ && lastPacket >= rttSample_->frame) {
    roundTrip_ = std::chrono::duration_cast<Duration>(now - rttSample_->sent);
    rttSample_.reset();
  }
  auto buffered = static_cast<std::int64_t>(localBuffer_.size());
  std::int64_t already = totalLocalPackets_ - buffered;
  if (lastPacket <= already) return;
  auto n = std::min(lastPacket - already, buffered);
  for (std::int64_t i = 0; i < n; ++i) {
    localBufferBytes_ -= localBuffer_.front().size();
    localBuffer_.pop_front();
  }
  if (leaving_ && link_ == Link::kUp && leaveGameSent_ && localBuffer_.empty()) heardLeave();
}

void Relay::fillEmptyActions(bool continued) {
  for (int i = numEmptyActionsUsed_; i < numEmptyActions_; ++i) {
    protocol::Append(out_.toLocal, protocol::kEmptyAction);
  }
  numEmptyActionsUsed_ = continued ? numEmptyActions_ : 0;
}

std::optional<Relay::Time> Relay::NextDeadline() const {
  if (closed_) return std::nullopt;
  std::optional<Time> next;
  auto consider = [&next](Time at) {
    if (!next || at < *next) next = at;
  };
  if (offerSent_ && !gproxy_ && !offerUnanswered_) consider(offerSentAt_ + offerLimit_);
  if (gproxy_ && actionReceived_ && numEmptyActionsUsed_ < numEmptyActions_) {
    consider(lastActionTime_ + limits_.emptyActionPeriod);
  }
  if (reconnecting()) consider(outageSince_ + limits_.reconnectGiveUp);
  if (leaving_) consider(leaveBy_);
  return next;
}

void Relay::OnTick(Time now) {
  if (closed_) return;
  if (leaving_ && now >= leaveBy_) {
    note("[conn] the host could not be told that the player left in time");
    return end("You left the game.");
  }
  if (reconnecting() && now - outageSince_ >= limits_.reconnectGiveUp) return giveUp();
  if (offerSent_ && !gproxy_ && !offerUnanswered_ && now - offerSentAt_ >= offerLimit_) {
    note("[conn] the host did not answer the gproxy++ offer; playing without protection");
    chat("Disconnect protection is off: the host did not answer in time.");
    offerUnanswered_ = true;
    if (link_ == Link::kUp) releaseHeld();
  }
  // Any stretch of the period without an action from the host, link up or down, leads to a feed.
  if (gproxy_ && actionReceived_ && now - lastActionTime_ >= limits_.emptyActionPeriod &&
      numEmptyActionsUsed_ < numEmptyActions_) {
    feedEmptyAction(now);
  }
}

void Relay::feedEmptyAction(Time now) {
  for (std::uint8_t id : laggers_) protocol::Append(out_.toLocal, w3gs::StopLagPacket(id));
  protocol::Append(out_.toLocal, protocol::kEmptyAction);
  if (!laggers_.empty()) protocol::Append(out_.toLocal, w3gs::StartLagPacket(laggers_));
  ++numEmptyActionsUsed_;
  lastActionTime_ = now;
}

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
  if (!rejectedBecause_.empty()) return end(rejectedBecause_);
  if (!gproxy_ || !actionReceived_) return end("The host closed the game.");
  link_ = Link::kDown;
  outageSince_ = nextAttempt_ = now;
  outageChatAt_.reset();
  rttSample_.reset();  // its frame goes again on the new link
}

bool Relay::reconnecting() const {
  return !closed_ &&
         (link_ == Link::kDown || link_ == Link::kConnecting || link_ == Link::kHandshake);
}

void Relay::linkFailed(Time now) {
  out_.dropHostLink = true;
  link_ = Link::kDown;
  nextAttempt_ = now + limits_.retryPause;
}

std::optional<Relay::Time> Relay::NextAttempt() const {
  if (closed_ || link_ != Link::kDown) return std::nullopt;
  return nextAttempt_;
}

bool Relay::OnAttemptDue(Time now) {
  if (closed_ || link_ != Link::kDown) return false;
  if (now - outageSince_ >= limits_.reconnectGiveUp) {
    giveUp();
    return false;
  }
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(protectionLeft(now)).count();
  link_ = Link::kConnecting;
  if (leaving_) {
    note("[conn] reconnecting to tell the host that the player left");
    return true;
  }
  // The player hears of it when it starts, then every so often: not at every attempt.
  if (outageChatAt_ && now - *outageChatAt_ < kOutageChatInterval) return true;
  outageChatAt_ = now;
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
  return true;
}

void Relay::OnConnectFailed(const Error& why, Time now) {
  if (closed_ || link_ != Link::kConnecting) return;
  note("[conn] reconnect error: {}", why.message);
  link_ = Link::kDown;
  nextAttempt_ = now + limits_.retryPause;
}

void Relay::OnHostLinkUp() {
  if (closed_ || link_ != Link::kConnecting) return;
  link_ = Link::kHandshake;
  hostIn_.Reset();
  protocol::Append(out_.toHost,
                   gps::Encode(gps::Reconnect{pid_, remoteKey_,
                                              static_cast<std::uint32_t>(totalRemotePackets_)}));
}

void Relay::onReconnectAnswer(const Bytes& frame, Time now) {
  if (auto reject = gps::Decode<gps::Reject>(frame)) return onReject(reject->reason);
  auto answer = gps::Decode<gps::ReconnectAnswer>(frame);
  if (!answer) {
    note("[conn] expected GPS_RECONNECT but got {}, {}, len={}", frame[0], frame[1], frame.size());
    return linkFailed(now);
  }
  unqueue(answer->received, now);
  // The resend and the switch happen in one step: no frame read meanwhile is skipped or
  // overtakes a resent one. The frames stay buffered until acknowledged.
  for (const Bytes& frame : localBuffer_) protocol::Append(out_.toHost, frame);
  link_ = Link::kUp;
  ++reconnections_;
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
    protocol::Append(out_.toHost, leave);
  }
  note("[conn] reconnected; telling the host that the player left");
  if (localBuffer_.empty()) heardLeave();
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
  note("[conn] the host refused the reconnection ({}, reason {})", why, reason);
  chat(fmt::format("The host refused the GProxy++ reconnection: {}.", why));
  out_.dropHostLink = true;
  end(fmt::format("The host refused the reconnection: {}.", why));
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

void Relay::chat(const std::string& message) {
  protocol::Append(out_.toLocal, w3gs::ChatFromHostPacket(pid_, gameStarted_, message));
}

Duration Relay::protectionLeft(Time now) const {
  auto left = (numEmptyActions_ - numEmptyActionsUsed_ + 1) * limits_.emptyActionPeriod -
              std::chrono::duration_cast<Duration>(now - lastActionTime_);
  return std::max(left, Duration::zero());
}

}  // namespace quorvane::session
