// The relay's decisions for the game's own frames: the local game's frames to the host, the
// host's frames to the local game, what they tell of the game, and the end of the game.
#include "relay/relay.h"

#include <algorithm>
#include <cstring>
#include <functional>

#include "protocol/frame.h"
#include "protocol/gproxy_messages.h"
#include "protocol/w3gs_messages.h"

namespace quorvane::relay {

namespace gps = protocol::gps;
namespace w3gs = protocol::w3gs;

namespace {

// Why the host refused the join, in a player's words.
std::string RejectReason(std::uint32_t code) {
  switch (code) {
    case w3gs::kRejectFull:
      return "The host refused the join: the game is full.";
    case w3gs::kRejectStarted:
      return "The host refused the join: the game has started.";
    case w3gs::kRejectWrongPassword:
      return "The host refused the login: log in again.";
    default:
      return fmt::format("The host refused the join (reason {}).", code);
  }
}

}  // namespace

RelayLimits RelayLimits::From(const Timings& t, size_t maxBufferedBytes) {
  RelayLimits limits;
  limits.offerAnswerLimit = t.offerAnswerLimit;
  limits.emptyActionPeriod = t.emptyActionPeriod;
  limits.attemptSpacing = t.attemptSpacing;
  limits.reconnectAnswerLimit = t.reconnectAnswerLimit;
  limits.deadLinkLimit = t.deadLinkLimit;
  limits.deadLinkLimitBeforePlay = t.deadLinkLimitBeforePlay;
  limits.reconnectGiveUp = t.reconnectGiveUp;
  limits.maxBufferedBytes = maxBufferedBytes;
  return limits;
}

void RelayActions::Clear() {
  toHost.clear();
  toHostLent = {};
  toLocal.clear();
  log.clear();
  dropHostLink = false;
  connect.clear();
  deadLinkLimit.reset();
  sampleRoundTrip = spoofCheck = close = false;
}

RelayActions Relay::TakeActions() { return std::exchange(out_, RelayActions{}); }

void Relay::TakeActions(RelayActions& into) {
  into.Clear();
  std::swap(into, out_);
}

void Relay::OnJoined(Bytes join, bool offerProtection, bool spoofCheck, Time now) {
  if (closed_ || link_ != Link::kNone) return;
  joinedAt_ = lastHeard_ = now;
  offerProtection_ = offerProtection;
  spoofCheck_ = spoofCheck;
  link_ = Link::kUp;
  ++totalLocalPackets_;
  protocol::Append(hostOut(), join);
}

void Relay::OnLocalBytes(std::span<const std::uint8_t> bytes, Time now, FrameQueue::Keep keep) {
  if (closed_) return;
  lendable_ = keep ? bytes : Frame();
  keep_ = std::move(keep);
  localIn_.CutRuns(
      bytes,
      [this](Frame run, size_t frames) {
        onLocalRun(run, frames);
        return !closed_;
      },
      [](Frame frame) { return w3gs::IsW3gs(frame, w3gs::kLeaveGame); });
  lendable_ = {};
  keep_.reset();
  if (localIn_.Broken() && !closed_) {
    OnLocalLost(Error{ErrorCode::kOther, "a frame shorter than its own header"}, now);
  }
}

void Relay::OnLocalLost(const Error& why, Time now) {
  if (closed_) return;
  localGone_ = true;
  if (leaving_) return;
  bool cut = why.code == ErrorCode::kEndOfStream && localIn_.InsideFrame();
  note("[conn] error reading local: {}", cut ? "unexpected EOF" : why.message);
  if (!gproxy_ || !reconnecting()) return end("You left the game.");
  // The host keeps the other players waiting for this one until it hears of the leave: it is
  // told as soon as the link is back, for as long as the host still waits.
  leaving_ = true;
  leaveBy_ = now + std::min(protectionLeft(now), limits_.leaveDelivery);
  note(
      "[conn] local left the game while the host is unreachable; telling the host once it is back");
}

// Most frames are only counted, kept and passed on: a run of them (a leave always comes alone)
// goes as one. A run that would reach a buffer's limit goes a frame at a time, as onLocalFrame
// decides.
void Relay::onLocalRun(Frame run, size_t frames) {
  bool holding = link_ == Link::kUp && holdingForOffer();
  bool fits = (!keeping() || localBuffer_.Fits(run.size(), limits_.maxBufferedBytes)) &&
              (!holding || held_.Fits(run.size(), limits_.maxBufferedBytes));
  if (frames == 1 || !fits) {
    protocol::ForEachFrame(run, [this](Frame frame) {
      onLocalFrame(frame);
      return !closed_;
    });
    return;
  }
  if (keeping()) localBuffer_.PushRun(run, frames, lendable(run) ? keep_ : nullptr);
  totalLocalPackets_ += static_cast<std::int64_t>(frames);
  if (holding) {
    held_.PushRun(run, frames);
  } else if (link_ == Link::kUp) {
    passOn(run);
  }
}

// Frames of the piece being read go to the host as a view of it while they follow one another;
// anything else queued for the host first copies the view, so the order always holds.
void Relay::passOn(Frame run) {
  auto& lent = out_.toHostLent;
  if (!lendable(run)) return protocol::Append(hostOut(), run);
  if (!lent.empty() && lent.data() + lent.size() == run.data()) {
    lent = Frame(lent.data(), lent.size() + run.size());
    return;
  }
  hostOut();
  lent = run;
}

// Only frames of the piece are lent: the one a read finished lies in the assembler's buffer.
bool Relay::lendable(Frame run) const {
  std::less_equal<const std::uint8_t*> notAfter;
  return !run.empty() && notAfter(lendable_.data(), run.data()) &&
         notAfter(run.data() + run.size(), lendable_.data() + lendable_.size());
}

Bytes& Relay::hostOut() {
  if (!out_.toHostLent.empty()) {
    protocol::Append(out_.toHost, out_.toHostLent);
    out_.toHostLent = {};
  }
  return out_.toHost;
}

void Relay::onLocalFrame(Frame frame) {
  bool leaving = w3gs::IsW3gs(frame, w3gs::kLeaveGame);
  if (!bufferLocal(frame)) return overflow();
  ++totalLocalPackets_;
  if (leaving) leaveGameSent_ = true;
  if (link_ == Link::kUp && holdingForOffer()) {
    if (!held_.Fits(frame.size(), limits_.maxBufferedBytes)) return overflow();
    held_.Push(frame);
  } else if (link_ == Link::kUp) {
    protocol::Append(hostOut(), frame);
  }
  // While the link is down the frame is only counted and, with protection, kept for the resend.
  if (leaving) note("[conn] local left the game");
}

bool Relay::bufferLocal(Frame frame) {
  if (!keeping()) return true;
  if (!localBuffer_.Fits(frame.size(), limits_.maxBufferedBytes)) {
    if (gproxy_) return false;
    // Kept only for an answer that may never come: not worth more than the cap.
    keptForLateAnswer_ = false;
    localBuffer_.Clear();
    return true;
  }
  localBuffer_.Push(frame);
  return true;
}

void Relay::overflow() {
  note("[conn] error: more than {} bytes wait for the host's acknowledgement; ending the game",
       limits_.maxBufferedBytes);
  end("The host stopped acknowledging the game's data, so the game was ended.");
}

void Relay::OnHostBytes(std::span<const std::uint8_t> bytes, Time now) {
  if (closed_ || (link_ != Link::kUp && link_ != Link::kHandshake)) return;
  lastHeard_ = now;
  if (link_ == Link::kUp && history_.RoundTripDue(now)) out_.sampleRoundTrip = true;
  hostIn_.CutRuns(
      bytes,
      [&](Frame run, size_t frames) {
        auto reading = [this] {
          return !closed_ && (link_ == Link::kUp || link_ == Link::kHandshake);
        };
        if (frames > 1 && link_ == Link::kUp) {
          onHostActions(run, frames, now);
          return reading();
        }
        return protocol::ForEachFrame(run, [&](Frame frame) {
          if (link_ == Link::kHandshake) {
            onReconnectAnswer(frame, now);
          } else {
            onHostFrame(frame, now);
          }
          return reading();
        });
      },
      [](Frame frame) { return !w3gs::IsW3gs(frame, w3gs::kIncomingAction); });
  if (hostIn_.Broken() && !closed_ && (link_ == Link::kUp || link_ == Link::kHandshake)) {
    OnHostLost(Error{ErrorCode::kOther, "a frame shorter than its own header"}, now);
  }
}

// A run of the host's game steps, as onHostW3gs takes them one by one, written at once: with
// protection, each is acknowledged and follows the empty actions it is owed (all of them after
// the first, which resets the count).
void Relay::onHostActions(Frame run, size_t frames, Time now) {
  if (gproxy_ && !actionReceived_) out_.deadLinkLimit = limits_.deadLinkLimit;  // now armed
  actionReceived_ = true;
  lastActionTime_ = now;
  if (!gproxy_) {
    totalRemotePackets_ += static_cast<std::int64_t>(frames);
    protocol::Append(out_.toLocal, run);
    return;
  }
  auto owed = static_cast<size_t>(std::max(0, numEmptyActions_ - numEmptyActionsUsed_));
  auto each = static_cast<size_t>(std::max(0, numEmptyActions_));
  size_t empties = owed + (frames - 1) * each;
  size_t ackAt = out_.toHost.size(), localAt = out_.toLocal.size();
  out_.toHost.resize(ackAt + frames * gps::Ack::kSize);
  out_.toLocal.resize(localAt + run.size() + empties * protocol::kEmptyAction.size());
  std::uint8_t* ack = out_.toHost.data() + ackAt;
  std::uint8_t* local = out_.toLocal.data() + localAt;
  for (size_t i = 0; i < frames; ++i) {
    gps::WriteAck(ack, static_cast<std::uint32_t>(++totalRemotePackets_));
    ack += gps::Ack::kSize;
    for (size_t e = 0; e < (i == 0 ? owed : each); ++e) {
      std::memcpy(local, protocol::kEmptyAction.data(), protocol::kEmptyAction.size());
      local += protocol::kEmptyAction.size();
    }
    size_t length = protocol::FrameLength(run);
    std::memcpy(local, run.data(), length);
    local += length;
    run = run.subspan(length);
  }
  numEmptyActionsUsed_ = 0;
}

void Relay::onHostFrame(Frame frame, Time now) {
  if (frame[0] == protocol::kW3gs) {
    onHostW3gs(frame, now);
  } else if (frame[0] == protocol::kGproxy) {
    onHostGproxy(frame);  // never relayed
  }                       // any other family is dropped
}

void Relay::onHostW3gs(Frame frame, Time now) {
  ++totalRemotePackets_;
  // The acknowledgement reaches the host before the frame reaches the local game.
  if (gproxy_) {
    gps::AppendAck(hostOut(), static_cast<std::uint32_t>(totalRemotePackets_));
  }
  switch (frame[1]) {
    case w3gs::kSlotInfoJoin:
      onSlotInfo(frame, now);
      break;
    case w3gs::kCountdownEnd:
      note("[conn] game started!");
      gameStarted_ = true;
      break;
    case w3gs::kIncomingAction:
      if (gproxy_) fillEmptyActions(false);
      if (gproxy_ && !actionReceived_) out_.deadLinkLimit = limits_.deadLinkLimit;  // now armed
      actionReceived_ = true;
      lastActionTime_ = now;
      break;
    case w3gs::kStartLag:
      if (auto players = w3gs::StartLagPlayers(frame); gproxy_ && players) {
        for (std::uint8_t id : *players) {
          if (std::find(laggers_.begin(), laggers_.end(), id) == laggers_.end()) {
            laggers_.push_back(id);
          }
        }
      }
      break;
    case w3gs::kStopLag:
      if (auto id = w3gs::StopLagPlayer(frame)) {
        if (auto it = std::find(laggers_.begin(), laggers_.end(), *id); it != laggers_.end()) {
          laggers_.erase(it);
        }
      }
      break;
    case w3gs::kIncomingAction2:
      if (gproxy_) fillEmptyActions(true);
      break;
    case w3gs::kRejectJoin:
      rejectedBecause_ = RejectReason(protocol::ReadUint32At(frame, 4).value_or(0));
      break;
    default:
      break;
  }
  protocol::Append(out_.toLocal, frame);
}

void Relay::onSlotInfo(Frame frame, Time now) {
  if (auto id = w3gs::SlotInfoJoinPlayerId(frame)) {
    pid_ = *id;
    note("found pid={}", pid_);
  }
  if (offerProtection_) {
    // Alone on the link: the held frames wait for the answer, as long as this host needs.
    protocol::Append(hostOut(), gps::Encode(gps::Init{}));
    if (!offerSent_) {
      offerSentAt_ = now;
      sentAtOffer_ = totalLocalPackets_ - static_cast<std::int64_t>(held_.Frames());
      auto floor = std::min(kOfferAnswerFloor, limits_.offerAnswerLimit);
      offerLimit_ = std::clamp(4 * std::chrono::duration_cast<Duration>(now - joinedAt_), floor,
                               limits_.offerAnswerLimit);
    }
    offerSent_ = true;
  }
  if (spoofCheck_ && !spoofCheckAsked_) spoofCheckAsked_ = out_.spoofCheck = true;
}

void Relay::Close() {
  if (closed_) return;
  if (link_ == Link::kUp) {
    releaseHeld();
    if (!leaveGameSent_) {
      leaveGameSent_ = true;
      protocol::Append(hostOut(), w3gs::LeaveGamePacket());
    }
  }
  closed_ = true;
  out_.close = true;
  if (endReason_.empty()) endReason_ = "Quorvane closed the game.";
}

void Relay::end(std::string reason) {
  if (closed_) return;
  endReason_ = std::move(reason);
  Close();
}

RelayCounters Relay::Counters(Time now) const {
  RelayCounters c;
  c.totalLocalPackets = totalLocalPackets_;
  c.totalRemotePackets = totalRemotePackets_;
  c.buffered = localBuffer_.Frames();
  c.bufferedBytes = localBuffer_.Bytes();
  c.heldBytes = held_.Bytes();
  if (offerSent_ && !gproxy_ && !offerUnanswered_) c.holdUntil = offerSentAt_ + offerLimit_;
  c.gproxy = gproxy_;
  c.closed = closed_;
  c.reconnecting = reconnecting();
  c.laggers = laggers_;
  c.pid = pid_;
  c.state = closed_           ? "ended"
            : leaving_        ? "leaving"
            : c.reconnecting  ? "reconnecting"
            : actionReceived_ ? "playing"
            : gameStarted_    ? "loading"
            : pid_ != 0       ? "lobby"
                              : "joining";
  c.emptyActionsGranted = numEmptyActions_;
  c.emptyActionsUsed = numEmptyActionsUsed_;
  c.reconnections = reconnections_;
  if (c.reconnecting) c.reconnectTimeLeft = protectionLeft(now);
  c.roundTrip = roundTrip_;
  if (c.reconnecting) c.silentFor = std::chrono::duration_cast<Duration>(now - lastHeard_);
  return c;
}

std::string Relay::Reason(Time now) const {
  if (closed_) return endReason_;
  if (mendless_) return "The drop cannot be mended; telling the host that you left.";
  if (leaving_) return "Leaving — telling the host";
  if (!reconnecting()) return "";
  if (refusedInARow_ >= kRefusalsNamed) {
    auto left = std::chrono::duration_cast<std::chrono::seconds>(protectionLeft(now)).count();
    return fmt::format(
        "The host refuses the connection \u2014 the game may have ended there; {} s left", left);
  }
  auto silent = std::chrono::duration_cast<std::chrono::seconds>(now - lastHeard_).count();
  return fmt::format("The host has not been heard from for {} s — reconnecting.", silent);
}

}  // namespace quorvane::relay
