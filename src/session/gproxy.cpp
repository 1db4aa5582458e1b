// GProxy++ disconnect protection: the handshake, acknowledgements, the resend buffer, empty
// actions standing in for game steps, lag notices and the reconnection.
#include <algorithm>

#include "platform/log.h"
#include "protocol/frame.h"
#include "session/connection.h"
#include "session/packets.h"

namespace quorvane::session {

// The exact sizes make the unchecked reads below valid: in a 12-byte answer the port lies at 4,
// the key at 7 to 10 and the number of empty actions at 11. The caller must pass at least two
// bytes.
void Connection::handleGproxy(const Bytes& frame) {
  if (frame[1] == gps::kInit && frame.size() == 12) {
    int granted = frame[11];
    Link link;
    {
      // The link is copied under mu because reconnect() replaces remoteConn; the flush waits for
      // the unlock, as it may block on the network.
      std::lock_guard lock(mu);
      gproxy = true;
      remotePort = *protocol::ReadUint16At(frame, 4);
      remoteKey = *protocol::ReadUint32At(frame, 7);
      numEmptyActions = granted;
      link = remoteConn;
      releaseHeld(link);  // the game's frames go on, behind the answer
    }
    if (link) link->Flush();
    Log("[conn] gproxy handshake complete, disconnect protection ready (num={})", granted);
    sendLocalChat(fmt::format("Disconnect protection ready, with {} empty actions.", granted));
  } else if (frame[1] == gps::kAck && frame.size() == 8) {
    onAck(*protocol::ReadUint32At(frame, 4));
  }
}

// An acknowledgement of 0 shows that the host left the join out of its count. From then on
// unqueuePackets adds one, reading 0 as 1 and 5 as 6. It locks mu itself, so the block here ends
// first.
void Connection::onAck(std::uint32_t hostCount) {
  bool found = false;
  {
    std::lock_guard lock(mu);
    if (hostCount == 0 && !joinUncounted) found = joinUncounted = true;
  }
  if (found) Log("[conn] host does not count the join; counts adjusted by one");
  unqueuePackets(hostCount);
}

// localBuffer holds the newest of the totalLocalPackets frames. With 100 counted and 30 buffered,
// 70 are gone already: a count of 80 drops 10, a repeated 70 drops none, and 150 is cut to the 30
// there are. In 64 bits, the largest 32-bit count plus one does not wrap.
void Connection::unqueuePackets(std::int64_t hostCount) {
  std::lock_guard lock(mu);
  std::int64_t lastPacket = hostCount + (joinUncounted ? 1 : 0);
  if (rttSample_ && lastPacket >= rttSample_->frame) {
    roundTrip_ = std::chrono::duration_cast<Duration>(Clock::now() - rttSample_->sent);
    rttSample_.reset();
  }
  auto buffered = static_cast<std::int64_t>(localBuffer.size());
  std::int64_t already = totalLocalPackets - buffered;
  if (lastPacket <= already) return;
  auto n = std::min(lastPacket - already, buffered);
  for (auto it = localBuffer.begin(); it != localBuffer.begin() + n; ++it) {
    localBufferBytes -= it->size();
  }
  localBuffer.erase(localBuffer.begin(), localBuffer.begin() + n);
}

// Queues what is left of the granted empty actions, without flushing: with 10 granted and 3 used,
// 7 go. If `continued`, the count stays full, so neither emptyActionLoop nor another call adds
// more; otherwise it restarts at 0.
void Connection::fillEmptyActions(bool continued) {
  for (int i = numEmptyActionsUsed; i < numEmptyActions; ++i) {
    localConn->Push(Bytes(protocol::EmptyAction.begin(), protocol::EmptyAction.end()));
  }
  numEmptyActionsUsed = continued ? numEmptyActions : 0;
}

void Connection::addLaggers(const Bytes& frame) {
  if (frame.size() < 5) return;
  size_t k = frame[4];
  // An entry takes 5 bytes, the id first, so two laggers need 15 bytes; a shorter frame is ignored
  // whole.
  if (frame.size() < 5 + 5 * k) return;
  for (size_t i = 0; i < k; ++i) {
    std::uint8_t id = frame[5 + 5 * i];
    if (std::find(laggers.begin(), laggers.end(), id) == laggers.end()) laggers.push_back(id);
  }
}

void Connection::removeLagger(const Bytes& frame) {
  if (frame.size() != 9) return;
  auto it = std::find(laggers.begin(), laggers.end(), frame[4]);
  if (it != laggers.end()) laggers.erase(it);
}

// Holds mu except while waiting and flushing. The lock is taken again before the next wait, which
// tests `closed` first and so notices a close that came during the flush.
void Connection::emptyActionLoop() {
  std::unique_lock lock(mu);
  while (true) {
    if (closedCv.wait_for(lock, options_.timings.watchdogPeriod, [this] { return closed; })) {
      return;
    }
    auto now = options_.now();
    if (offerSent && !gproxy && !offerUnanswered &&
        now - offerSentAt >= options_.timings.offerAnswerLimit) {
      Log("[conn] the host did not answer the gproxy++ offer; playing without protection");
      offerUnanswered = true;
      Link link = remoteConn;
      releaseHeld(link);
      lock.unlock();
      if (link) link->Flush();
      lock.lock();
      continue;
    }
    if (!gproxy || !actionReceived || now - lastActionTime < options_.timings.emptyActionPeriod ||
        numEmptyActionsUsed >= numEmptyActions) {
      continue;
    }
    // Lag notices are lifted for the action and put back after it. All are queued under one hold
    // of mu, so a line from sendLocalChat cannot fall between them.
    for (std::uint8_t id : laggers) localConn->Push(StopLagPacket(id));
    localConn->Push(Bytes(protocol::EmptyAction.begin(), protocol::EmptyAction.end()));
    if (!laggers.empty()) localConn->Push(StartLagPacket(laggers));
    ++numEmptyActionsUsed;
    lastActionTime = now;
    lock.unlock();
    localConn->Flush();
    lock.lock();
  }
}

// Returns the new link, or null once closed, refused or out of time. The time runs from the first
// attempt and is checked between attempts, so a slow connect can pass it. The caller must not hold
// mu, which is locked here.
Connection::Link Connection::reconnect() {
  const Timings& t = options_.timings;
  const auto since = options_.now();
  while (true) {
    if (options_.now() - since >= t.reconnectGiveUp) {
      giveUpReconnecting();
      return nullptr;
    }
    Duration remaining;
    {
      std::lock_guard lock(mu);
      if (closed) return nullptr;
      reconnecting_ = true;
      rttSample_.reset();  // its frame goes again on the new link
      remaining = ProtectionLeftLocked();
    }
    auto seconds = std::max<std::int64_t>(
        0, std::chrono::duration_cast<std::chrono::seconds>(remaining).count());
    Log("[conn] disconnected from remote server, attempting gproxy++ reconnection ({} seconds "
        "remain)",
        seconds);
    sendLocalChat(fmt::format(
        "You have been disconnected from the server. Attempting GProxy++ reconnection, {} "
        "seconds remain.",
        seconds));
    auto link = TcpConnection::Connect(remoteAddr, remotePort, t.reconnectConnectLimit);
    if (!link) {
      Log("[conn] reconnect error: {}", link.error().message);
      if (sleepUnlessClosed(t.retryPause)) return nullptr;
      continue;
    }
    Link conn = std::make_shared<FrameLink>(std::move(*link), t.writeLimit);
    {
      std::lock_guard lock(mu);
      if (closed) return nullptr;
      connecting_ = conn;
      conn->Push(
          GpsReconnectPacket(pid, remoteKey, static_cast<std::uint32_t>(totalRemotePackets)));
    }
    conn->Flush();
    // Without a deadline, a host that accepts the connection but stays silent would hold the loop
    // here.
    conn->conn().SetReadDeadline(options_.now() + t.remoteReadDeadline);
    auto answer = protocol::readPacket(conn->conn());
    bool valid = answer && (*answer)[0] == protocol::kGproxy && (*answer)[1] == gps::kReconnect &&
                 answer->size() == 8;
    if (answer && (*answer)[0] == protocol::kGproxy && (*answer)[1] == gps::kReject &&
        answer->size() == 8) {
      onReject(*protocol::ReadUint32At(*answer, 4));  // also ends the reconnect link
      return nullptr;
    }
    if (!answer) {
      Log("[conn] error reading packet while expecting GPS_RECONNECT: {}", answer.error().message);
    } else if (!valid) {
      Log("[conn] expected GPS_RECONNECT but got {}, {}, len={}", (*answer)[0], (*answer)[1],
          answer->size());
    }
    if (!valid) {
      conn->Close();
      if (sleepUnlessClosed(t.retryPause)) return nullptr;
      continue;
    }
    // Comes before the resend, so that frames the host already has do not go again: with 100
    // counted and 30 buffered, an answer of 90 leaves 10 to send.
    unqueuePackets(*protocol::ReadUint32At(*answer, 4));
    {
      std::lock_guard lock(mu);
      connecting_.reset();
      if (closed) {
        conn->Close();
        return nullptr;
      }
      // The resend and the switch of remoteConn share one hold of mu, so code that queues under mu
      // cannot get ahead of the old frames. They stay buffered until acknowledged, in case this
      // link breaks too.
      for (const Bytes& frame : localBuffer) conn->Push(frame);
      remoteConn = conn;
      reconnecting_ = false;
      ++reconnections_;
    }
    conn->Flush();
    sendLocalChat("===== GProxy++ reconnected to the server! =====");
    return conn;
  }
}

// Past the time any host waits for a player, trying again cannot help.
void Connection::giveUpReconnecting() {
  // Whole minutes only: a limit of 150 seconds is reported as 2.
  auto minutes =
      std::chrono::duration_cast<std::chrono::minutes>(options_.timings.reconnectGiveUp).count();
  Log("[conn] disconnect protection gave up after {} minutes", minutes);
  sendLocalChat(fmt::format(
      "Disconnect protection gave up: the host could not be reached for {} minutes.", minutes));
  Close();
}

// A refusal is final: the host has let the player go, and asking again cannot change that.
void Connection::onReject(std::uint32_t reason) {
  std::string why = reason == gps::kRejectInvalid    ? "the reconnection was invalid"
                    : reason == gps::kRejectNotFound ? "the player was not found"
                                                     : fmt::format("reason {}", reason);
  Log("[conn] the host refused the reconnection ({}, reason {})", why, reason);
  sendLocalChat(fmt::format("The host refused the GProxy++ reconnection: {}.", why));
  Close();
}

// Locks mu, so callers must have released it. The flush follows the unlock, so a slow local client
// does not hold up whoever needs mu.
void Connection::sendLocalChat(const std::string& message) {
  {
    std::lock_guard lock(mu);
    localConn->Push(ChatFromHostPacket(pid, gameStarted, message));
  }
  localConn->Flush();
}

}  // namespace quorvane::session
