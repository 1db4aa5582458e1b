// One relayed game: the join and the relay loops.
#include "session/connection.h"

#include "platform/log.h"
#include "protocol/frame.h"
#include "session/join.h"
#include "session/packets.h"

namespace quorvane::session {

std::shared_ptr<Connection> Connection::NewConnection(lan::GameLookup& host,
                                                      std::unique_ptr<TcpConnection> conn,
                                                      std::string username, std::int64_t sessionKey,
                                                      SessionOptions options, lan::JoinSlot slot) {
  auto c = std::make_shared<Connection>(host, std::move(conn), std::move(username), sessionKey,
                                        std::move(options), std::move(slot));
  if (!c->spawn("[conn] join", [c = c.get()] { c->initialReadLoop(); })) c->Close();
  return c;
}

Connection::Connection(lan::GameLookup& host, std::unique_ptr<TcpConnection> conn,
                       std::string username, std::int64_t sessionKey, SessionOptions options,
                       lan::JoinSlot slot)
    : host(host),
      localConn(std::make_shared<FrameLink>(std::move(conn), options.timings.writeLimit)),
      joinSlot_(std::move(slot)),
      username(std::move(username)),
      sessionKey(sessionKey),
      options_(std::move(options)) {
  // A join that sent nothing may lose its place to a newer one: its connection is closed then.
  joinSlot_.OnEvicted([link = std::weak_ptr<FrameLink>(localConn)] {
    if (auto l = link.lock()) l->Close();
  });
}

// Each task keeps the game alive until it ends; the last one to end lets it go. Tasks start only
// from running tasks (or before the game is handed out), so once none is left, none comes.
bool Connection::spawn(std::string_view what, std::function<void()> task) {
  ++liveTasks_;
  bool started = tasks_.Run(
      [self = shared_from_this(), task = std::move(task)] {
        task();
        self->taskDone();
      },
      what);
  if (!started) taskDone();
  return started;
}

void Connection::taskDone() {
  if (--liveTasks_ == 0 && options_.onEnded) options_.onEnded(*this);
}

void Connection::Wait() { tasks_.Wait(); }

bool Connection::Ended() { return liveTasks_.load() == 0; }

Connection::Counters Connection::Snapshot() {
  std::lock_guard lock(mu);
  Counters c;
  c.totalLocalPackets = totalLocalPackets;
  c.totalRemotePackets = totalRemotePackets;
  c.buffered = localBuffer.size();
  c.gproxy = gproxy;
  c.closed = closed;
  c.laggers = laggers;
  c.gamename = game.Gamename;
  c.hostAddress = remoteAddr;
  c.hostPort = hostPort_;
  c.since = startedAt_;
  c.state = closed           ? "ended"
            : reconnecting_  ? "reconnecting"
            : actionReceived ? "playing"
            : gameStarted    ? "loading"
            : pid != 0       ? "lobby"
                             : "joining";
  c.emptyActionsGranted = numEmptyActions;
  c.emptyActionsUsed = numEmptyActionsUsed;
  c.reconnections = reconnections_;
  if (reconnecting_) c.reconnectTimeLeft = ProtectionLeftLocked();
  c.roundTrip = roundTrip_;
  return c;
}

Duration Connection::ProtectionLeftLocked() {
  auto left = (numEmptyActions - numEmptyActionsUsed + 1) * options_.timings.emptyActionPeriod -
              std::chrono::duration_cast<Duration>(options_.now() - lastActionTime);
  return std::max(left, Duration::zero());
}

void Connection::initialReadLoop() {
  localConn->conn().SetReadDeadline(options_.now() + options_.timings.joinFirstFrameLimit);
  auto frame = protocol::readPacket(localConn->conn());
  localConn->conn().SetReadDeadline(std::nullopt);
  joinSlot_.Release();
  if (!frame) {
    Log("[conn] error reading local: {}", frame.error().message);
    Close();
    return;
  }
  Link link = join(*frame);
  if (!link || !spawn("[conn] remote relay", [this, link] { remoteReadLoop(link); })) {
    Close();
    return;
  }
  spawn("[conn] empty-action watchdog", [this] { emptyActionLoop(); });
  localReadLoop();
}

Connection::Link Connection::join(const Bytes& frame) {
  if (frame[0] != protocol::kW3gs || frame[1] != w3gs::kReqJoin) {
    Log("[conn] error: first packet is not a REQJOIN ({:#04x} {:#04x})", frame[0], frame[1]);
    return nullptr;
  }
  auto requested = RequestedGame(frame);
  if (!requested) {
    Log("[conn] error: bad REQJOIN packet");
    return nullptr;
  }
  auto record = host.GetGame(*requested);
  if (!record) {
    Log("[conn] error: invalid game {} requested", *requested);
    return nullptr;
  }
  if (!takeSeat()) return nullptr;
  {
    std::lock_guard lock(mu);  // what Snapshot shows of the game
    game = *record;
  }
  auto result = RewriteJoin(frame, game, username, sessionKey);
  if (auto* bad = std::get_if<BadJoin>(&result)) {
    Log("{}", bad->reason);
    return nullptr;
  }
  auto& rewritten = std::get<RewrittenJoin>(result);
  if (rewritten.keptHostCounter) {
    Log("[conn] using hostcounter={}", game.HostCounter);
  } else {
    Log("[conn] using default host counter");
  }
  if (game.UseSessionKey) Log("[conn] using the account's session key as entry key");
  shouldSpoofcheck = rewritten.shouldSpoofcheck;
  disableGproxy = rewritten.disableGproxy;
  username = rewritten.sentName;
  lan::Endpoint remote = lan::Remote(game);
  {
    std::lock_guard lock(mu);
    remoteAddr = remote.address;
    hostPort_ = remote.port;
  }
  Log("[conn] user requesting {}, local username={}, connecting to {}:{}", *requested,
      rewritten.localName, remote.address.ToString(), remote.port);
  auto conn =
      TcpConnection::Connect(remote.address, remote.port, options_.timings.hostConnectLimit);
  if (!conn) {
    Log("[conn] error connecting to remote: {}", conn.error().message);
    return nullptr;
  }
  auto link = std::make_shared<FrameLink>(std::move(*conn), options_.timings.writeLimit);
  link->Push(std::move(rewritten.frame));
  link->Flush();
  std::lock_guard lock(mu);
  ++totalLocalPackets;
  if (closed) {  // the game was closed while the join was under way
    link->Close();
    return nullptr;
  }
  remoteConn = link;
  return link;
}

void Connection::localReadLoop() {
  while (true) {
    auto frame = protocol::readPacket(localConn->conn());
    if (!frame) {
      Log("[conn] error reading local: {}", frame.error().message);
      Close();
      return;
    }
    bool leaving = (*frame)[0] == protocol::kW3gs && (*frame)[1] == w3gs::kLeaveGame;
    Link link;
    bool overflow;
    {
      std::lock_guard lock(mu);
      overflow = !bufferLocal(*frame);
      if (!overflow) {
        ++totalLocalPackets;
        if (leaving) leaveGameSent = true;
        link = remoteConn;
        if (link && holdingForOffer()) {
          overflow = !holdForOffer(std::move(*frame));
          link = nullptr;
        } else if (link) {
          link->Push(std::move(*frame));
          // One frame at a time is timed to its acknowledgement: the round trip to the host.
          if (gproxy && !rttSample_) rttSample_ = RttSample{totalLocalPackets, Clock::now()};
        }
      }
    }
    if (overflow) {
      Log("[conn] error: more than {} bytes wait for the host's acknowledgement; ending the game",
          options_.maxBufferedBytes);
      Close();
      return;
    }
    if (leaving) Log("[conn] local left the game");
    if (link) link->Flush();
  }
}

bool Connection::holdingForOffer() const {
  return !disableGproxy && (!offerSent || (!gproxy && !offerUnanswered));
}

void Connection::releaseHeld(const Link& conn) {
  for (Bytes& held : heldForOffer) {
    // Once protection is armed, what goes to the host is kept for a resend, as every frame.
    if (conn && bufferLocal(held)) conn->Push(std::move(held));
  }
  heldForOffer.clear();
  heldBytes = 0;
}

bool Connection::holdForOffer(Bytes frame) {
  if (heldBytes + frame.size() > options_.maxBufferedBytes) return false;
  heldBytes += frame.size();
  heldForOffer.push_back(std::move(frame));
  return true;
}

bool Connection::bufferLocal(const Bytes& frame) {
  if (!gproxy) return true;
  if (localBufferBytes + frame.size() > options_.maxBufferedBytes) return false;
  localBuffer.push_back(frame);
  localBufferBytes += frame.size();
  return true;
}

void Connection::remoteReadLoop(Link conn) {
  while (conn) {
    if (!relayRemote(conn)) {
      Close();
      return;
    }
    conn = reconnect();
  }
}

bool Connection::relayRemote(const Link& conn) {
  while (true) {
    conn->conn().SetReadDeadline(options_.now() + options_.timings.remoteReadDeadline);
    auto frame = protocol::readPacket(conn->conn());
    if (!frame) {
      Log("[conn] error reading remote: {}", frame.error().message);
      std::lock_guard lock(mu);
      conn->Close();
      if (remoteConn == conn) remoteConn.reset();
      return gproxy && !leaveGameSent && actionReceived && !closed;
    }
    if ((*frame)[0] == protocol::kW3gs) {
      handleRemoteW3gs(conn, *frame);
    } else if ((*frame)[0] == protocol::kGproxy) {
      handleGproxy(*frame);
    }
  }
}

void Connection::handleRemoteW3gs(const Link& conn, const Bytes& frame) {
  {
    std::lock_guard lock(mu);
    ++totalRemotePackets;
    if (gproxy) conn->Push(GpsAckPacket(static_cast<std::uint32_t>(totalRemotePackets)));
  }
  conn->Flush();
  std::uint8_t id = frame[1];
  if (id == w3gs::kSlotInfoJoin) onSlotInfo(conn, frame);
  if (id == w3gs::kCountdownEnd) Log("[conn] game started!");
  {
    std::lock_guard lock(mu);
    switch (id) {
      case w3gs::kCountdownEnd:
        gameStarted = true;
        break;
      case w3gs::kIncomingAction:
        if (gproxy) fillEmptyActions(false);
        actionReceived = true;
        lastActionTime = options_.now();
        break;
      case w3gs::kStartLag:
        if (gproxy) addLaggers(frame);
        break;
      case w3gs::kStopLag:
        removeLagger(frame);
        break;
      case w3gs::kIncomingAction2:
        if (gproxy) fillEmptyActions(true);
        break;
      default:
        break;
    }
    localConn->Push(frame);
  }
  localConn->Flush();
}

void Connection::onSlotInfo(const Link& conn, const Bytes& frame) {
  if (auto n = protocol::ReadUint16At(frame, 4); n && frame.size() >= 7 + size_t{*n}) {
    std::uint8_t found = frame[6 + size_t{*n}];
    {
      std::lock_guard lock(mu);
      pid = found;
    }
    Log("found pid={}", found);
  }
  if (!disableGproxy) {
    {
      std::lock_guard lock(mu);
      conn->Push(GpsInitPacket());  // alone: the held frames wait for the answer
      offerSent = true;
      offerSentAt = options_.now();
    }
    conn->Flush();
  }
  bool due = false;
  {
    std::lock_guard lock(mu);
    if (shouldSpoofcheck && !spoofCheckStarted) due = spoofCheckStarted = true;
  }
  if (due) spawn("[conn] spoof check", [this] { spoofCheck(); });
}

void Connection::spoofCheck() {
  if (sleepUnlessClosed(options_.timings.spoofCheckDelay)) return;  // the game is over
  Log("[conn] requesting spoofcheck {} -> {}", username, game.Gamename);
  options_.accountPosts.PostAndForget(service::paths::kSpoofCheck,
                                      {{"username", username},
                                       {"sessionkey", std::to_string(sessionKey)},
                                       {"gamename", game.Gamename}});
}

void Connection::Close() {
  localConn->Close();
  Link remote;
  {
    std::lock_guard lock(mu);
    releaseHeld(remoteConn);
    if (remoteConn && !leaveGameSent) {
      leaveGameSent = true;
      remoteConn->Push(LeaveGamePacket());
    }
    remote = std::move(remoteConn);
    remoteConn.reset();
    if (connecting_) connecting_->Close();
    closed = true;
    if (std::exchange(seated_, false)) options_.seats->Give();
  }
  closedCv.notify_all();
  if (remote) {
    remote->FlushIfIdle();
    remote->Close();
  }
}

bool Connection::takeSeat() {
  if (!options_.seats) return true;
  std::lock_guard lock(mu);
  if (closed || !options_.seats->Take()) return false;
  seated_ = true;
  return true;
}

bool Connection::sleepUnlessClosed(Duration d) {
  std::unique_lock lock(mu);
  return closedCv.wait_for(lock, d, [this] { return closed; });
}

}  // namespace quorvane::session
