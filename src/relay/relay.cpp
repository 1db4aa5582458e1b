// The relay's decisions for the game's own frames: the local game's frames to the host, the
// host's frames to the local game, what they tell of the game, and the end of the game.
#include "relay/relay.h"

#include <algorithm>
#include <cstring>
#include <functional>

#include "base/expect.h"
#include "protocol/frame.h"
#include "protocol/gproxy_messages.h"
#include "protocol/w3gs_messages.h"

namespace quorvane::relay {

namespace gps = protocol::gps;
namespace w3gs = protocol::w3gs;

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
  toLocalLent = {};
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

void Relay::OnJoined(const Bytes& join, bool offerProtection, bool spoofCheck, Time now) {
  if (closed_ || !link_.None()) return;
  protection_.Joined(offerProtection, now);
  link_.FirstUp(now);
  spoofCheck_ = spoofCheck;
  game_.CountLocal();
  protocol::Append(hostOut(), join);
  checkInvariants();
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
  checkInvariants();
}

void Relay::OnLocalLost(const Error& why, Time now) {
  if (closed_) return;
  localGone_ = true;
  if (link_.Leaving()) return;
  bool cut = why.code == ErrorCode::kEndOfStream && localIn_.InsideFrame();
  note("[conn] error reading local: {}", cut ? "unexpected EOF" : why.message);
  if (!protection_.Armed() || !reconnecting()) return end("You left the game.");
  // The host keeps the other players waiting for this one until it hears of the leave: it is
  // told as soon as the link is back, for as long as the host still waits.
  leaveLater(now);
  note(
      "[conn] local left the game while the host is unreachable; telling the host once it is back");
}

void Relay::leaveLater(Time now) {
  link_.Leave(now + std::min(protectionLeft(now), limits_.leaveDelivery));
}

// Most frames are only counted, kept and passed on: a run of them (a leave always comes alone)
// goes as one. A run that would reach a buffer's limit goes a frame at a time, as onLocalFrame
// decides.
void Relay::onLocalRun(Frame run, size_t frames) {
  bool holding = link_.Up() && protection_.Holding();
  if (frames == 1 || !protection_.Fit(run.size(), holding)) {
    protocol::ForEachFrame(run, [this](Frame frame) {
      onLocalFrame(frame);
      return !closed_;
    });
    return;
  }
  if (protection_.Keeping()) {
    protection_.Kept().PushRun(run, frames, lendable(run) ? keep_ : nullptr);
  }
  game_.CountLocal(static_cast<std::int64_t>(frames));
  if (holding) {
    protection_.Held().PushRun(run, frames);
  } else if (link_.Up()) {
    passOn(run);
  }
}

namespace {

// Only frames of the piece are lent: the one a read finished lies in the assembler's buffer.
bool Within(std::span<const std::uint8_t> run, std::span<const std::uint8_t> piece) {
  std::less_equal<const std::uint8_t*> notAfter;
  return !run.empty() && notAfter(piece.data(), run.data()) &&
         notAfter(run.data() + run.size(), piece.data() + piece.size());
}

// Frames of the piece being read go out as a view of it while they follow one another; anything
// else queued for that side first copies the view (`queued` does), so the order always holds.
template <typename Queued>
void Lend(std::span<const std::uint8_t> run, std::span<const std::uint8_t>& lent, Queued queued) {
  if (!lent.empty() && lent.data() + lent.size() == run.data()) {
    lent = std::span(lent.data(), lent.size() + run.size());
    return;
  }
  queued();
  lent = run;
}

// The bytes queued for one side, once the view lent after them is copied behind them.
Bytes& Unlent(Bytes& queued, std::span<const std::uint8_t>& lent) {
  if (!lent.empty()) {
    protocol::Append(queued, lent);
    lent = {};
  }
  return queued;
}

}  // namespace

void Relay::passOn(Frame run) {
  if (!lendable(run)) return protocol::Append(hostOut(), run);
  Lend(run, out_.toHostLent, [this] { hostOut(); });
}

bool Relay::lendable(Frame run) const { return Within(run, lendable_); }

Bytes& Relay::hostOut() { return Unlent(out_.toHost, out_.toHostLent); }

void Relay::passToLocal(Frame run) {
  if (!Within(run, hostLendable_)) return protocol::Append(localOut(), run);
  Lend(run, out_.toLocalLent, [this] { localOut(); });
}

Bytes& Relay::localOut() { return Unlent(out_.toLocal, out_.toLocalLent); }

void Relay::onLocalFrame(Frame frame) {
  bool leaving = w3gs::IsW3gs(frame, w3gs::kLeaveGame);
  if (!protection_.Keep(frame)) return overflow();
  game_.CountLocal();
  if (leaving) game_.LeaveGoes();
  if (link_.Up() && protection_.Holding()) {
    if (!protection_.HeldFits(frame.size())) return overflow();
    protection_.Held().Push(frame);
  } else if (link_.Up()) {
    protocol::Append(hostOut(), frame);
  }
  // While the link is down the frame is only counted and, with protection, kept for the resend.
  if (leaving) note("[conn] local left the game");
}

void Relay::overflow() {
  note("[conn] error: more than {} bytes wait for the host's acknowledgement; ending the game",
       limits_.maxBufferedBytes);
  end("The host stopped acknowledging the game's data, so the game was ended.");
}

void Relay::OnHostBytes(std::span<const std::uint8_t> bytes, Time now, bool lend) {
  if (closed_ || !link_.Reading()) return;
  hostLendable_ = lend ? bytes : Frame();
  link_.Heard(now);
  if (link_.Up() && history_.RoundTripDue(now)) out_.sampleRoundTrip = true;
  hostIn_.CutRuns(
      bytes,
      [&](Frame run, size_t frames) {
        auto reading = [this] { return !closed_ && link_.Reading(); };
        if (frames > 1 && link_.Up()) {
          onHostActions(run, frames, now);
          return reading();
        }
        return protocol::ForEachFrame(run, [&](Frame frame) {
          if (link_.InHandshake()) {
            onReconnectAnswer(frame, now);
          } else {
            onHostFrame(frame, now);
          }
          return reading();
        });
      },
      [](Frame frame) { return !w3gs::IsW3gs(frame, w3gs::kIncomingAction); });
  hostLendable_ = {};
  if (hostIn_.Broken() && !closed_ && link_.Reading()) {
    OnHostLost(Error{ErrorCode::kOther, "a frame shorter than its own header"}, now);
  }
  checkInvariants();
}

// A run of the host's game steps, as onHostW3gs takes them one by one, written at once: with
// protection, each is acknowledged and follows the empty actions it is owed (all of them after
// the first, which resets the count). With none owed after the first, the run goes on whole.
void Relay::onHostActions(Frame run, size_t frames, Time now) {
  onAction(now);
  if (!protection_.Armed()) {
    game_.CountHost(static_cast<std::int64_t>(frames));
    return passToLocal(run);
  }
  auto count = game_.CountHost(static_cast<std::int64_t>(frames));
  acknowledge(count, frames);
  fillEmptyActions(false);
  auto each = static_cast<size_t>(std::max(0, protection_.Granted()));
  if (each == 0) return passToLocal(run);
  Bytes& out = localOut();
  size_t at = out.size();
  out.resize(at + run.size() + (frames - 1) * each * protocol::kEmptyAction.size());
  std::uint8_t* local = out.data() + at;
  for (size_t i = 0; i < frames; ++i) {
    for (size_t e = 0; e < (i == 0 ? 0 : each); ++e) {
      std::memcpy(local, protocol::kEmptyAction.data(), protocol::kEmptyAction.size());
      local += protocol::kEmptyAction.size();
    }
    size_t length = protocol::FrameLength(run);
    std::memcpy(local, run.data(), length);
    local += length;
    run = run.subspan(length);
  }
}

// The acknowledgements of `frames` frames from the host, the first of them its `count`th.
void Relay::acknowledge(std::int64_t count, size_t frames) {
  Bytes& out = hostOut();
  size_t at = out.size();
  out.resize(at + frames * gps::Ack::kSize);
  for (std::uint8_t* ack = out.data() + at; frames > 0; --frames, ack += gps::Ack::kSize) {
    gps::WriteAck(ack, static_cast<std::uint32_t>(count++));
  }
}

// A game step from the host: the first arms the kernel's limit of a protected link in play.
void Relay::onAction(Time now) {
  if (protection_.Armed() && !game_.ActionReceived()) out_.deadLinkLimit = limits_.deadLinkLimit;
  game_.Action(now);
}

void Relay::onHostFrame(Frame frame, Time now) {
  if (frame[0] == protocol::kW3gs) {
    onHostW3gs(frame, now);
  } else if (frame[0] == protocol::kGproxy) {
    onHostGproxy(frame);  // never relayed
  }                       // any other family is dropped
}

void Relay::onHostW3gs(Frame frame, Time now) {
  auto count = game_.CountHost();
  // The acknowledgement reaches the host before the frame reaches the local game.
  if (protection_.Armed()) gps::AppendAck(hostOut(), static_cast<std::uint32_t>(count));
  switch (frame[1]) {
    case w3gs::kSlotInfoJoin:
      onSlotInfo(frame, now);
      break;
    case w3gs::kCountdownEnd:
      note("[conn] game started!");
      game_.CountdownEnded();
      break;
    case w3gs::kIncomingAction:
      if (protection_.Armed()) fillEmptyActions(false);
      onAction(now);
      break;
    case w3gs::kStartLag:
      if (auto players = w3gs::StartLagPlayers(frame); protection_.Armed() && players) {
        game_.LagStarts(*players);
      }
      break;
    case w3gs::kStopLag:
      if (auto id = w3gs::StopLagPlayer(frame)) game_.LagStops(*id);
      break;
    case w3gs::kIncomingAction2:
      if (protection_.Armed()) fillEmptyActions(true);
      break;
    case w3gs::kRejectJoin:
      game_.Reject(protocol::ReadUint32At(frame, 4).value_or(0));
      break;
    default:
      break;
  }
  passToLocal(frame);
}

void Relay::onSlotInfo(Frame frame, Time now) {
  if (auto id = w3gs::SlotInfoJoinPlayerId(frame)) {
    game_.SlotTable(*id);
    note("found pid={}", game_.Pid());
  }
  if (protection_.Offered()) {
    // Alone on the link: the held frames wait for the answer, as long as this host needs.
    protocol::Append(hostOut(), gps::Encode(gps::Init{}));
    protection_.OfferGoes(
        now, game_.FromLocal() - static_cast<std::int64_t>(protection_.Held().Frames()));
  }
  if (spoofCheck_ && !spoofCheckAsked_) spoofCheckAsked_ = out_.spoofCheck = true;
}

void Relay::Close() {
  if (closed_) return;
  if (link_.Up()) {
    releaseHeld();
    if (!game_.LeaveSent()) {
      game_.LeaveGoes();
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
  c.totalLocalPackets = game_.FromLocal();
  c.totalRemotePackets = game_.FromHost();
  c.buffered = protection_.Kept().Frames();
  c.bufferedBytes = protection_.Kept().Bytes();
  c.heldBytes = protection_.Held().Bytes();
  c.holdUntil = protection_.AnswerDue();
  c.gproxy = protection_.Armed();
  c.closed = closed_;
  c.reconnecting = reconnecting();
  c.laggers = game_.Laggers();
  c.pid = game_.Pid();
  c.state = closed_           ? "ended"
            : link_.Leaving() ? "leaving"
            : c.reconnecting  ? "reconnecting"
                              : game_.Stage();
  c.emptyActionsGranted = protection_.Granted();
  c.emptyActionsUsed = protection_.Used();
  c.reconnections = link_.Reconnections();
  if (c.reconnecting) c.reconnectTimeLeft = protectionLeft(now);
  c.roundTrip = roundTrip_;
  if (c.reconnecting) c.silentFor = link_.SilentFor(now);
  return c;
}

std::string Relay::Reason(Time now) const {
  if (closed_) return endReason_;
  if (link_.IsMendless()) return "The drop cannot be mended; telling the host that you left.";
  if (link_.Leaving()) return "Leaving — telling the host";
  if (!reconnecting()) return "";
  if (link_.Refusing()) {
    auto left = std::chrono::duration_cast<std::chrono::seconds>(protectionLeft(now)).count();
    return fmt::format(
        "The host refuses the connection \u2014 the game may have ended there; {} s left", left);
  }
  auto silent = std::chrono::duration_cast<std::chrono::seconds>(link_.SilentFor(now)).count();
  return fmt::format("The host has not been heard from for {} s — reconnecting.", silent);
}

void Relay::checkInvariants() const {
  QUORVANE_EXPECT(protection_.Kept().Bytes() <= limits_.maxBufferedBytes);
  QUORVANE_EXPECT(protection_.Held().Bytes() <= limits_.maxBufferedBytes);
  QUORVANE_EXPECT(protection_.Held().Empty() || protection_.Holding());
  QUORVANE_EXPECT(out_.toHost.empty() || !link_.None());
  QUORVANE_EXPECT(game_.FromLocal() >= static_cast<std::int64_t>(protection_.Kept().Frames()));
  QUORVANE_EXPECT(!link_.IsMendless() || link_.Leaving() || closed_);
}

}  // namespace quorvane::relay
