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
  if (link_.InHandshake()) {
    note("[conn] error reading packet while expecting GPS_RECONNECT: {}", why.message);
    return linkFailed(now);
  }
  if (!link_.Up()) return;
  bool cut = why.code == ErrorCode::kEndOfStream && hostIn_.InsideFrame();
  note("[conn] error reading remote: {}", cut ? "unexpected EOF" : why.message);
  out_.dropHostLink = true;
  if (game_.LeaveSent() && !link_.Leaving()) return end("You left the game.");
  // The leave went out on this link, and the host ended it: the host has let the player go.
  if (link_.Leaving() && game_.LeaveSent() && why.code == ErrorCode::kEndOfStream) {
    note("[conn] the host closed the link after the leave");
    return end("You left the game.");
  }
  if (!game_.Rejected().empty()) return end(game_.Rejected());
  if (!protection_.Armed() || !game_.ActionReceived()) return end("The host closed the game.");
  outageBegins(now);
  if (protection_.CountsUnsure()) cannotMend(now);
  checkInvariants();
}

// The host counts the player as protected and waits: it is told that the player left, on a
// link that carries nothing else, as it would be after a leave during an outage.
void Relay::cannotMend(Time now) {
  link_.Mendless();
  if (link_.Leaving()) return;  // the leave goes as it is
  note(
      "[conn] the drop cannot be mended: the host's late answer left its count of our frames "
      "unknown; telling the host that the player left");
  chat(
      "Disconnect protection cannot mend this drop: the host answered its offer too late. The "
      "host is told that you left.");
  leaveLater(now);
}

void Relay::outageBegins(Time now) {
  link_.OutageBegins(now);
  history_.OutageBegins(now);
}

// The handshake failed: its link goes.
void Relay::linkFailed(Time now) {
  out_.dropHostLink = true;
  link_.HandshakeFailed(now);
}

void Relay::reconnectionTick(Time now) {
  if (link_.GiveUpDue(now)) return giveUp();
  if (link_.HandshakeOverdue(now)) {
    note("[conn] no answer to GPS_RECONNECT within {} ms; trying again",
         limits_.reconnectAnswerLimit.count());
    linkFailed(now);
  }
  if (link_.AttemptDue(now)) startAttempt(now);
}

void Relay::startAttempt(Time now) {
  out_.connect.push_back(link_.StartAttempt(now));
  tellOutage(now);
}

// The player hears of the outage when it starts, then every so often: not at every attempt.
void Relay::tellOutage(Time now) {
  if (!link_.TellOutage(now)) return;
  if (link_.Leaving()) {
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

void Relay::OnConnectFailed(int attempt, const Error& why, Time) {
  if (closed_) {
    link_.Forget(attempt);
    return;
  }
  if (!link_.AttemptFailed(attempt, why.code == ErrorCode::kRefused)) return;
  note("[conn] reconnect error: {}", why.message);
}

bool Relay::OnHostLinkUp(int attempt, Time now) {
  if (closed_) {
    link_.Forget(attempt);
    return false;
  }
  if (!link_.AttemptUp(attempt, now)) return false;
  hostIn_.Reset();
  out_.deadLinkLimit = limits_.deadLinkLimit;  // a path that dies again is noticed as fast
  protocol::Append(hostOut(),
                   gps::Encode(gps::Reconnect{game_.Pid(), protection_.Key(),
                                              static_cast<std::uint32_t>(game_.FromHost())}));
  checkInvariants();
  return true;
}

void Relay::onReconnectAnswer(Frame frame, Time now) {
  if (auto reject = gps::Decode<gps::Reject>(frame)) return onReject(reject->reason);
  auto answer = gps::Decode<gps::ReconnectAnswer>(frame);
  if (!answer) {
    note("[conn] expected GPS_RECONNECT but got {}, {}, len={}", frame[0], frame[1], frame.size());
    return linkFailed(now);
  }
  history_.OutageEnds(now);
  if (link_.IsMendless()) {
    link_.Restored();
    // The leave goes alone on this link: a resend could be off by one.
    protocol::Append(hostOut(), w3gs::LeaveGamePacket());
    bool playerLeft = game_.LeaveSent() || localGone_;
    game_.LeaveGoes();
    return end(playerLeft ? "You left the game."
                          : "Disconnect protection could not mend the drop: the host answered "
                            "its offer too late.");
  }
  link_.Resumed();
  unqueue(answer->received);
  // The resend and the switch happen in one step: no frame read meanwhile is skipped or
  // overtakes a resent one. The frames stay buffered until acknowledged.
  protection_.Kept().ForEachRun([this](Frame run) { protocol::Append(hostOut(), run); });
  out_.sampleRoundTrip = true;
  if (link_.Leaving()) return tellLeave();
  chat("===== GProxy++ reconnected to the server! =====");
}

// The link is back while the player is leaving: the leave goes after the resent frames, kept
// like them for a resend, and the game ends once the host has acknowledged it all.
void Relay::tellLeave() {
  if (!game_.LeaveSent()) {
    Bytes leave = w3gs::LeaveGamePacket();
    if (!protection_.Keep(leave)) return overflow();
    game_.CountLocal();
    game_.LeaveGoes();
    protocol::Append(hostOut(), leave);
  }
  note("[conn] reconnected; telling the host that the player left");
  if (protection_.Kept().Empty()) heardLeave();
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
  if (link_.Leaving() && game_.LeaveSent()) {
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
