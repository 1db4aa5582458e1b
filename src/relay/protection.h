// GProxy++ disconnect protection of one game, as the relay sees it: the offer made at the slot
// table and its answer (in time, late or too late), what the answer arms (the reconnection's
// port and key, the empty actions granted), the player's frames kept for a resend and held for
// the answer, and the host's acknowledgements that let them go. State and rules only: the relay
// writes what they decide.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "protocol/gproxy_messages.h"
#include "relay/frame_queue.h"
#include "relay/relay_limits.h"

namespace quorvane::relay {

class Protection {
 public:
  using Time = std::chrono::steady_clock::time_point;
  using Frame = FrameQueue::Run;

  explicit Protection(const RelayLimits& limits) : limits_(limits) {}

  // The join went out at `now`; `offer`: protection is offered at the slot table.
  void Joined(bool offer, Time now) {
    offered_ = offer;
    joinedAt_ = now;
  }
  bool Offered() const { return offered_; }
  // The host answered the offer: frames are acknowledged, kept and resent.
  bool Armed() const { return armed_; }
  std::uint16_t Port() const { return port_; }
  std::uint32_t Key() const { return key_; }

  // The offer goes out at `now`, `sent` frames of the player's already gone before it. The
  // first offer sets how long this host may take to answer.
  void OfferGoes(Time now, std::int64_t sent);
  // The player's frames wait for the answer (while the link is up).
  bool Holding() const { return offered_ && !armed_ && (!offerSent_ || !unanswered_); }
  // When the answer is due, while it is awaited.
  std::optional<Time> AnswerDue() const;
  // True once, when the answer's time has passed unanswered: the game goes on unprotected, its
  // frames still kept in case the answer comes late.
  bool AnswerOverdue(Time now);

  enum class Answer { kInTime, kLate, kTooLate, kTooLateAgain };
  // The host's answer, `sent` frames of the player's sent by now.
  Answer TakeAnswer(const protocol::gps::InitAnswer& answer, std::int64_t sent);

  enum class AckNews { kNone, kCountsJoin, kJoinUncounted };
  struct Acked {
    AckNews news = AckNews::kNone;
    bool dropped = false;  // frames left the resend buffer
  };
  // The host has `hostCount` frames of the `sent` the player sent.
  Acked Ack(std::uint32_t hostCount, std::int64_t sent);
  // Drops the frames the host has, by the host's own count; false when none went.
  bool Unqueue(std::int64_t hostCount, std::int64_t sent);
  // A late answer whose first count cannot yet tell whether the host counts the join.
  bool CountsUnsure() const { return countsUnsure_; }

  // Frames are kept for a resend: protection is armed, or a late answer may still arm it.
  bool Keeping() const { return armed_ || keptForLate_; }
  // Keeps a frame for the resend; false past the limit (with protection armed: the game must
  // end, since the frame could not be resent).
  bool Keep(Frame frame);
  // Whether `bytes` more fit the resend buffer, and the held frames when `holding`.
  bool Fit(size_t bytes, bool holding) const;
  bool HeldFits(size_t bytes) const { return held_.Fits(bytes, limits_.maxBufferedBytes); }
  FrameQueue& Kept() { return kept_; }
  const FrameQueue& Kept() const { return kept_; }
  FrameQueue& Held() { return held_; }
  const FrameQueue& Held() const { return held_; }

  // Empty actions: granted by the answer, those fed since the host's last action.
  int Granted() const { return granted_; }
  int Used() const { return used_; }
  // Of the granted empty actions, those the local game is still owed, which go now; then
  // `continued`: the host's action goes on in the next frame, which owes nothing more.
  int Owe(bool continued);
  bool EmptyActionLeft() const { return armed_ && used_ < granted_; }
  void EmptyActionFed() { ++used_; }
  // How long the host keeps waiting for the player, from the last action at `lastAction`.
  Duration Left(Time now, Time lastAction) const;

 private:
  const RelayLimits limits_;
  bool offered_ = false;
  bool armed_ = false;
  std::uint16_t port_ = 0;
  std::uint32_t key_ = 0;
  int granted_ = 0;
  int used_ = 0;
  // Some hosts do not count the join among the frames they received. They tell by acknowledging
  // 0 frames with their answer to the offer (a host that counts the join never can); their
  // counts are then one lower than ours.
  bool joinUncounted_ = false;
  // For that tell to hold whatever the segmentation, the offer directly follows the join and the
  // host answers it before it reads any other frame: local frames wait in held_ from the join
  // until the answer, or until the limit has passed without one.
  bool offerSent_ = false;
  Time joinedAt_{};
  Time offerSentAt_{};
  Duration offerLimit_{};    // this host's, from its time to the slot table
  bool unanswered_ = false;  // the limit passed without an answer
  // Past the limit the game goes on unprotected, but its frames are still kept as if protected
  // (within maxBufferedBytes): a late answer is then adopted whole, so that the local game gets
  // the empty actions the host now sends every other player, and the host, which counts this
  // player as protected from its answer on, is never left waiting for a reconnection.
  bool keptForLate_ = false;
  bool lateNoted_ = false;
  std::int64_t sentAtOffer_ = 0;
  // A late answer after frames went out behind the offer: a host that reads ahead of its answer
  // may have counted some of them, so its first count no longer tells whether it counts the
  // join. Until a count proves it (0: it does not; all we sent: it does), nothing is dropped
  // that a host of either kind could lack, and a drop cannot be mended exactly.
  bool countsUnsure_ = false;
  FrameQueue held_;
  FrameQueue kept_;  // sent while protected, not yet acknowledged
};

}  // namespace quorvane::relay
