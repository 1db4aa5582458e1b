#include "relay/protection.h"

#include <algorithm>

namespace quorvane::relay {

void Protection::OfferGoes(Time now, std::int64_t sent) {
  if (!offerSent_) {
    offerSentAt_ = now;
    sentAtOffer_ = sent;
    auto floor = std::min(kOfferAnswerFloor, limits_.offerAnswerLimit);
    offerLimit_ = std::clamp(4 * std::chrono::duration_cast<Duration>(now - joinedAt_), floor,
                             limits_.offerAnswerLimit);
  }
  offerSent_ = true;
}

std::optional<Protection::Time> Protection::AnswerDue() const {
  if (!offerSent_ || armed_ || unanswered_) return std::nullopt;
  return offerSentAt_ + offerLimit_;
}

bool Protection::AnswerOverdue(Time now) {
  if (!AnswerDue() || now - offerSentAt_ < offerLimit_) return false;
  unanswered_ = true;
  keptForLate_ = true;
  return true;
}

Protection::Answer Protection::TakeAnswer(const protocol::gps::InitAnswer& answer,
                                          std::int64_t sent) {
  bool late = unanswered_ && !armed_;
  if (late && !keptForLate_) {
    // Past the cap nothing was kept: a cut could no longer be mended without losing frames.
    if (lateNoted_) return Answer::kTooLateAgain;
    lateNoted_ = true;
    return Answer::kTooLate;
  }
  // A late answer finds every frame since the join still kept, so protection can begin as if
  // the answer had come in time.
  if (late) countsUnsure_ = sent > sentAtOffer_;
  armed_ = true;
  keptForLate_ = false;
  port_ = answer.reconnectPort;
  key_ = answer.reconnectKey;
  granted_ = answer.emptyActions;
  return late ? Answer::kLate : Answer::kInTime;
}

Protection::Acked Protection::Ack(std::uint32_t hostCount, std::int64_t sent) {
  Acked acked;
  if (countsUnsure_ && hostCount != 0) {
    // Only a host that counts the join can have all of ours; until one says so, frames are
    // dropped as if it did, which keeps the one a host of the other kind might still lack.
    if (hostCount >= sent) {
      countsUnsure_ = false;
      acked.news = AckNews::kCountsJoin;
    }
    acked.dropped = Unqueue(hostCount, sent);
    return acked;
  }
  countsUnsure_ = false;
  if (hostCount == 0 && !joinUncounted_) {
    joinUncounted_ = true;
    acked.news = AckNews::kJoinUncounted;
  }
  acked.dropped = Unqueue(hostCount, sent);
  return acked;
}

bool Protection::Unqueue(std::int64_t hostCount, std::int64_t sent) {
  std::int64_t lastPacket = hostCount + (joinUncounted_ ? 1 : 0);
  auto buffered = static_cast<std::int64_t>(kept_.Frames());
  std::int64_t already = sent - buffered;
  if (lastPacket <= already) return false;
  kept_.PopFront(static_cast<size_t>(std::min(lastPacket - already, buffered)));
  return true;
}

bool Protection::Keep(Frame frame) {
  if (!Keeping()) return true;
  if (!kept_.Fits(frame.size(), limits_.maxBufferedBytes)) {
    if (armed_) return false;
    // Kept only for an answer that may never come: not worth more than the cap.
    keptForLate_ = false;
    kept_.Clear();
    return true;
  }
  kept_.Push(frame);
  return true;
}

bool Protection::Fit(size_t bytes, bool holding) const {
  return (!Keeping() || kept_.Fits(bytes, limits_.maxBufferedBytes)) &&
         (!holding || held_.Fits(bytes, limits_.maxBufferedBytes));
}

int Protection::Owe(bool continued) {
  int owed = std::max(0, granted_ - used_);
  used_ = continued ? granted_ : 0;
  return owed;
}

Duration Protection::Left(Time now, Time lastAction) const {
  auto left = (granted_ - used_ + 1) * limits_.emptyActionPeriod -
              std::chrono::duration_cast<Duration>(now - lastAction);
  return std::max(left, Duration::zero());
}

}  // namespace quorvane::relay
