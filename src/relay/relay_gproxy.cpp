// The relay's GProxy++ decisions: the offer and its answer, acknowledgements and the resend
// buffer, empty actions standing in for game steps, and the relay's deadlines.
#include <algorithm>

#include "protocol/frame.h"
#include "protocol/gproxy_messages.h"
#include "protocol/w3gs_messages.h"
#include "relay/relay.h"

namespace quorvane::relay {

namespace gps = protocol::gps;
namespace w3gs = protocol::w3gs;

bool Relay::holdingForOffer() const {
  return offerProtection_ && !gproxy_ && (!offerSent_ || !offerUnanswered_);
}

void Relay::releaseHeld() {
  held_.ForEach([this](Frame frame) {
    // Once protection is armed, what goes to the host is kept for a resend, as every frame.
    if (bufferLocal(frame)) protocol::Append(hostOut(), frame);
  });
  held_.Clear();
}

void Relay::onHostGproxy(Frame frame) {
  if (auto answer = gps::Decode<gps::InitAnswer>(frame)) {
    if (offerUnanswered_ && !gproxy_ && !keptForLateAnswer_) {
      // Past the cap nothing was kept: a cut could no longer be mended without losing frames.
      if (!lateAnswerNoted_) note("[conn] the host answered the gproxy++ offer too late; ignored");
      lateAnswerNoted_ = true;
      return;
    }
    if (offerUnanswered_ && !gproxy_) {
      // Every frame since the join is still kept, so protection can begin as if the answer had
      // come in time.
      note("[conn] the host answered the gproxy++ offer late; taking it");
      countsUnsure_ = totalLocalPackets_ > sentAtOffer_;
    }
    gproxy_ = true;
    keptForLateAnswer_ = false;
    armDeadLinkLimit();
    remotePort_ = answer->reconnectPort;
    remoteKey_ = answer->reconnectKey;
    numEmptyActions_ = answer->emptyActions;
    releaseHeld();  // the game's frames go on, behind the answer
    note("[conn] gproxy handshake complete, disconnect protection ready (num={})",
         numEmptyActions_);
    chat(fmt::format("Disconnect protection ready, with {} empty actions.", numEmptyActions_));
  } else if (auto ack = gps::Decode<gps::Ack>(frame); ack && gproxy_) {
    onAck(ack->received);
  }  // anything else of the family is ignored, and so are acknowledgements without protection
}

void Relay::armDeadLinkLimit() {
  out_.deadLinkLimit = actionReceived_ ? limits_.deadLinkLimit : limits_.deadLinkLimitBeforePlay;
}

void Relay::onAck(std::uint32_t hostCount) {
  if (countsUnsure_ && hostCount != 0) {
    // Only a host that counts the join can have all of ours; until one says so, frames are
    // dropped as if it did, which keeps the one a host of the other kind might still lack.
    if (hostCount >= totalLocalPackets_) {
      countsUnsure_ = false;
      note("[conn] the host counts the join");
    }
    return unqueue(hostCount);
  }
  countsUnsure_ = false;
  if (hostCount == 0 && !joinUncounted_) {
    joinUncounted_ = true;
    note("[conn] host does not count the join; counts adjusted by one");
  }
  unqueue(hostCount);
}

// Drops the frames the host has, by the host's own count (see joinUncounted_).
void Relay::unqueue(std::int64_t hostCount) {
  std::int64_t lastPacket = hostCount + (joinUncounted_ ? 1 : 0);
  auto buffered = static_cast<std::int64_t>(localBuffer_.Frames());
  std::int64_t already = totalLocalPackets_ - buffered;
  if (lastPacket <= already) return;
  localBuffer_.PopFront(static_cast<size_t>(std::min(lastPacket - already, buffered)));
  if (leaving_ && link_ == Link::kUp && leaveGameSent_ && localBuffer_.Empty()) heardLeave();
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
  if (link_ == Link::kDown && attempts_.size() < kMaxAttemptsInFlight) consider(nextAttempt_);
  if (link_ == Link::kHandshake) consider(handshakeSince_ + limits_.reconnectAnswerLimit);
  if (leaving_) consider(leaveBy_);
  return next;
}

void Relay::OnTick(Time now) {
  if (closed_) return;
  if (leaving_ && now >= leaveBy_) {
    note("[conn] the host could not be told that the player left in time");
    return end("You left the game.");
  }
  if (reconnecting()) reconnectionTick(now);
  if (closed_) return;
  if (offerSent_ && !gproxy_ && !offerUnanswered_ && now - offerSentAt_ >= offerLimit_) {
    note("[conn] the host did not answer the gproxy++ offer; playing without protection");
    chat("Disconnect protection is off: the host did not answer in time.");
    offerUnanswered_ = true;
    keptForLateAnswer_ = true;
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

void Relay::chat(const std::string& message) {
  protocol::Append(out_.toLocal, w3gs::ChatFromHostPacket(pid_, gameStarted_, message));
}

Duration Relay::protectionLeft(Time now) const {
  auto left = (numEmptyActions_ - numEmptyActionsUsed_ + 1) * limits_.emptyActionPeriod -
              std::chrono::duration_cast<Duration>(now - lastActionTime_);
  return std::max(left, Duration::zero());
}

}  // namespace quorvane::relay
