// The relay's GProxy++ decisions: the offer's answer, acknowledgements and the resend buffer,
// empty actions standing in for game steps, and the relay's deadlines.
#include <algorithm>

#include "protocol/frame.h"
#include "protocol/gproxy_messages.h"
#include "protocol/w3gs_messages.h"
#include "relay/relay.h"

namespace quorvane::relay {

namespace gps = protocol::gps;
namespace w3gs = protocol::w3gs;

void Relay::releaseHeld() {
  protection_.Held().ForEach([this](Frame frame) {
    // Once protection is armed, what goes to the host is kept for a resend, as every frame.
    if (protection_.Keep(frame)) protocol::Append(hostOut(), frame);
  });
  protection_.Held().Clear();
}

void Relay::onHostGproxy(Frame frame) {
  if (auto answer = gps::Decode<gps::InitAnswer>(frame)) {
    onAnswer(*answer);
  } else if (auto ack = gps::Decode<gps::Ack>(frame); ack && protection_.Armed()) {
    onAck(ack->received);
  }  // anything else of the family is ignored, and so are acknowledgements without protection
}

void Relay::onAnswer(const gps::InitAnswer& answer) {
  switch (protection_.TakeAnswer(answer, game_.FromLocal())) {
    case Protection::Answer::kTooLate:
      note("[conn] the host answered the gproxy++ offer too late; ignored");
      return;
    case Protection::Answer::kTooLateAgain:
      return;
    case Protection::Answer::kLate:
      note("[conn] the host answered the gproxy++ offer late; taking it");
      break;
    case Protection::Answer::kInTime:
      break;
  }
  armDeadLinkLimit();
  releaseHeld();  // the game's frames go on, behind the answer
  note("[conn] gproxy handshake complete, disconnect protection ready (num={})",
       protection_.Granted());
  chat(fmt::format("Disconnect protection ready, with {} empty actions.", protection_.Granted()));
}

void Relay::armDeadLinkLimit() {
  out_.deadLinkLimit =
      game_.ActionReceived() ? limits_.deadLinkLimit : limits_.deadLinkLimitBeforePlay;
}

void Relay::onAck(std::uint32_t hostCount) {
  auto acked = protection_.Ack(hostCount, game_.FromLocal());
  if (acked.news == Protection::AckNews::kCountsJoin) note("[conn] the host counts the join");
  if (acked.news == Protection::AckNews::kJoinUncounted) {
    note("[conn] host does not count the join; counts adjusted by one");
  }
  if (acked.dropped) leaveAcked();
}

// Drops the frames the host has, by the host's own count.
void Relay::unqueue(std::int64_t hostCount) {
  if (protection_.Unqueue(hostCount, game_.FromLocal())) leaveAcked();
}

// Frames the host has left the resend buffer: once the leave is among them, it has been heard.
void Relay::leaveAcked() {
  if (link_.Leaving() && link_.Up() && game_.LeaveSent() && protection_.Kept().Empty()) {
    heardLeave();
  }
}

void Relay::fillEmptyActions(bool continued) {
  for (int i = protection_.Owe(continued); i > 0; --i) {
    protocol::Append(localOut(), protocol::kEmptyAction);
  }
}

std::optional<Relay::Time> Relay::NextDeadline() const {
  if (closed_) return std::nullopt;
  std::optional<Time> next;
  auto consider = [&next](Time at) {
    if (!next || at < *next) next = at;
  };
  if (auto due = protection_.AnswerDue()) consider(*due);
  if (game_.ActionReceived() && protection_.EmptyActionLeft()) {
    consider(game_.LastAction() + limits_.emptyActionPeriod);
  }
  link_.Deadlines(consider);
  return next;
}

void Relay::OnTick(Time now) {
  if (closed_) return;
  if (link_.LeaveOverdue(now)) {
    note("[conn] the host could not be told that the player left in time");
    return end("You left the game.");
  }
  if (reconnecting()) reconnectionTick(now);
  if (closed_) return;
  if (protection_.AnswerOverdue(now)) {
    note("[conn] the host did not answer the gproxy++ offer; playing without protection");
    chat("Disconnect protection is off: the host did not answer in time.");
    if (link_.Up()) releaseHeld();
  }
  // Any stretch of the period without an action from the host, link up or down, leads to a feed.
  if (game_.ActionReceived() && now - game_.LastAction() >= limits_.emptyActionPeriod &&
      protection_.EmptyActionLeft()) {
    feedEmptyAction(now);
  }
  checkInvariants();
}

void Relay::feedEmptyAction(Time now) {
  const auto& laggers = game_.Laggers();
  for (std::uint8_t id : laggers) protocol::Append(localOut(), w3gs::StopLagPacket(id));
  protocol::Append(localOut(), protocol::kEmptyAction);
  if (!laggers.empty()) protocol::Append(localOut(), w3gs::StartLagPacket(laggers));
  protection_.EmptyActionFed();
  game_.EmptyActionFed(now);
}

void Relay::chat(const std::string& message) {
  protocol::Append(localOut(), w3gs::ChatFromHostPacket(game_.Pid(), game_.Started(), message));
}

Duration Relay::protectionLeft(Time now) const { return protection_.Left(now, game_.LastAction()); }

}  // namespace quorvane::relay
