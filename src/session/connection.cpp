// One relayed game over real sockets: the join, the read loops and the relay's actions.
#include "session/connection.h"

#include <vector>

#include "base/log.h"
#include "protocol/frame.h"
#include "protocol/packet_ids.h"
#include "protocol/w3gs_messages.h"
#include "session/join_plan.h"

namespace quorvane::session {
namespace {

// "dial tcp 192.0.2.1:6112: connection refused" → "... (connection refused)."
std::string UnreachableReason(const Error& error) {
  std::string_view cause = error.message;
  if (auto colon = cause.rfind(": "); colon != std::string_view::npos) {
    cause.remove_prefix(colon + 2);
  }
  std::string text(cause);
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] + 32);
  while (!text.empty() && (text.back() == '.' || text.back() == ' ')) text.pop_back();
  return fmt::format("The host could not be reached ({}).", text);
}

}  // namespace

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
    : host_(host),
      localConn_(std::make_shared<FrameLink>(std::move(conn), options.timings.writeLimit)),
      joinSlot_(std::move(slot)),
      relay_(relay::RelayLimits::From(options.timings, options.maxBufferedBytes)),
      username_(std::move(username)),
      sessionKey_(sessionKey),
      options_(std::move(options)) {
  // A join that sent nothing may lose its place to a newer one: its connection is closed then.
  joinSlot_.OnEvicted([link = std::weak_ptr<FrameLink>(localConn_)] {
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

Connection::Work Connection::takeWork() {
  relay_.TakeActions(actions_);
  relay::RelayActions& a = actions_;
  Work w;
  if ((!a.toHost.empty() || !a.toHostLent.empty()) && remoteConn_) {
    if (!a.toHost.empty()) remoteConn_->Push(a.toHost);
    if (!a.toHostLent.empty()) remoteConn_->Lend(a.toHostLent);
    w.host = remoteConn_;
    w.lent = !a.toHostLent.empty();
  }
  w.local = !a.toLocal.empty() || !a.toLocalLent.empty();
  w.localLent = !a.toLocalLent.empty();
  if (!a.toLocal.empty()) localConn_->Push(a.toLocal);
  if (w.localLent) localConn_->Lend(a.toLocalLent);
  if (a.deadLinkLimit && remoteConn_) {
    w.probed = remoteConn_;
    w.deadLinkLimit = *a.deadLinkLimit;
  }
  if (a.sampleRoundTrip) w.sampled = remoteConn_;
  w.connect.swap(a.connect);
  if (a.dropHostLink || a.close) w.dropped = std::exchange(remoteConn_, nullptr);
  w.log.swap(a.log);
  w.spoofCheck = a.spoofCheck;
  w.close = a.close;
  if (a.close && std::exchange(seated_, false)) options_.seats->Give();
  // The watchdog sleeps until the deadline it last saw: one that comes earlier wakes it.
  auto next = relay_.NextDeadline();
  w.wakeWatchdog = next && (!watchdogWakesAt_ || *next < *watchdogWakesAt_);
  return w;
}

void Connection::doWork(const Work& w) {
  for (const auto& line : w.log) LogLine(line);
  if (w.close || w.wakeWatchdog) closedCv_.notify_all();
  // The last words of a game that ends must not wait on a peer that does not read.
  if (w.close) {
    localConn_->FlushAndClose();
  } else if (w.local) {
    localConn_->Flush();
  }
  if (w.probed && w.probed != w.dropped) w.probed->Conn().SetDeadLinkLimit(w.deadLinkLimit);
  if (w.host && w.host != w.dropped) w.host->Flush();
  if (w.dropped) w.dropped->FlushAndClose();
  if (w.lent) w.host->EndLoan();  // the piece that was read is free to be read into again
  if (w.localLent) localConn_->EndLoan();
  if (w.spoofCheck) spawn("[conn] spoof check", [this] { spoofCheck(); });
  for (int id : w.connect) {
    if (!spawn("[conn] reconnect", [this, id] { attempt(id); })) {
      step([&](relay::Relay& relay) {
        relay.OnConnectFailed(id, Error{ErrorCode::kOther, "no task for the attempt"},
                              options_.clock->Now());
      });
    }
  }
  if (w.sampled && w.sampled != w.dropped) sampleRoundTrip(w.sampled);
}

Connection::Counters Connection::Snapshot() {
  MutexLock lock(mu_);
  relay::RelayCounters r = relay_.Counters(options_.clock->Now());
  Counters c;
  c.totalLocalPackets = r.totalLocalPackets;
  c.totalRemotePackets = r.totalRemotePackets;
  c.buffered = r.buffered;
  c.gproxy = r.gproxy;
  c.closed = r.closed;
  c.laggers = std::move(r.laggers);
  c.gamename = game_.gamename;
  c.hostAddress = remoteAddr_;
  c.hostPort = hostPort_;
  c.since = startedAt_;
  c.state = r.state;
  c.emptyActionsGranted = r.emptyActionsGranted;
  c.emptyActionsUsed = r.emptyActionsUsed;
  c.reconnections = r.reconnections;
  c.reconnectTimeLeft = r.reconnectTimeLeft;
  c.roundTrip = r.roundTrip;
  c.silentFor = r.silentFor;
  auto now = options_.clock->Now();
  auto ago = [now](relay::Relay::Time at) {
    return std::chrono::duration_cast<Duration>(now - at);
  };
  for (const auto& p : relay_.History().RoundTrips(now)) {
    c.roundTrips.push_back({ago(p.at), p.roundTrip});
  }
  for (const auto& o : relay_.History().Outages(now)) {
    c.outages.push_back({ago(o.from), o.to ? std::optional(ago(*o.to)) : std::nullopt});
  }
  c.reason = joinFailure_.empty() ? relay_.Reason(now) : joinFailure_;
  return c;
}

void Connection::initialReadLoop() {
  localConn_->Conn().SetReadLimit(options_.timings.joinFirstFrameLimit);
  auto frame = protocol::ReadPacket(localConn_->Conn());
  localConn_->Conn().SetReadDeadline(std::nullopt);
  joinSlot_.Release();
  if (!frame) {
    Log("[conn] error reading local: {}", frame.error().message);
    joinFailed("Warcraft III sent no join.");
    Close();
    return;
  }
  if (!host_.AdmitJoin(localConn_->Conn())) {
    joinFailed("Another user's program tried to join as you.");
    Close();
    return;
  }
  Link link = join(*frame);
  if (!link || !spawn("[conn] remote relay", [this, link] { readHost(link); })) {
    Close();
    return;
  }
  spawn("[conn] watchdog", [this] { watchdog(); });
  localReadLoop();
}

Connection::Link Connection::join(const Bytes& frame) {
  JoinFacts facts{.game = [this](std::uint32_t uid) { return host_.GetGame(uid); },
                  .takeSeat = [this] { return takeSeat(); },
                  .username = username_,
                  .sessionKey = sessionKey_,
                  .ipRewrite = options_.ipRewrite};
  auto planned = PlanJoin(frame, facts, kMaxRelayedGames);
  if (auto* refused = std::get_if<JoinRefused>(&planned)) {
    if (!refused->logLine.empty()) Log("{}", refused->logLine);
    joinFailed(std::move(refused->reason));
    // The game says that it could not join, rather than waiting on a closed connection.
    if (refused->tellGame) {
      localConn_->Push(protocol::w3gs::RejectJoinPacket(protocol::w3gs::kRejectFull));
    }
    return nullptr;
  }
  auto& plan = std::get<JoinPlan>(planned);
  username_ = plan.join.sentName;
  const lan::Endpoint remote = plan.remote;
  {
    MutexLock lock(mu_);  // what Snapshot shows of the game
    game_ = *plan.game;
    remoteAddr_ = remote.address;
    hostPort_ = remote.port;
  }
  for (const auto& line : plan.log) Log("{}", line);
  auto conn =
      TcpConnection::Connect(remote.address, remote.port, options_.timings.hostConnectLimit);
  if (!conn) {
    Log("[conn] error connecting to remote: {}", conn.error().message);
    joinFailed(UnreachableReason(conn.error()));
    // The game then says that it could not join, rather than waiting on a closed connection.
    localConn_->Push(protocol::w3gs::RejectJoinPacket(protocol::w3gs::kRejectFull));
    return nullptr;
  }
  auto link = std::make_shared<FrameLink>(std::move(*conn), options_.timings.writeLimit);
  bool joined = false;
  step([&](relay::Relay& relay) REQUIRES(mu_) {
    if (relay.Closed()) return;  // the game was closed while the join was under way
    remoteConn_ = link;
    relay.OnJoined(plan.join.frame, !plan.join.disableGproxy, plan.join.shouldSpoofcheck,
                   options_.clock->Now());
    joined = true;
  });
  if (!joined) link->Close();
  return joined ? link : nullptr;
}

// Reads whatever the local game has sent, in one call, and hands it to the relay whole. The
// relay may keep the frames where they were read, and lend them to the host link until the
// next read: the blocks they lie in are never written again while the relay holds them.
void Connection::localReadLoop() {
  ReadBlocks blocks(options_.localReads);
  std::span<std::uint8_t> space = blocks.Space();  // nobody holds a block yet
  while (true) {
    auto n = localConn_->Conn().ReadSome(space);
    if (!n || *n == 0) {
      Error why = n ? Error{ErrorCode::kEndOfStream, "EOF"} : n.error();
      step([&](relay::Relay& relay) { relay.OnLocalLost(why, options_.clock->Now()); });
      return;
    }
    auto now = options_.clock->Now();
    auto piece = blocks.Took(*n);
    step([&](relay::Relay& relay) {
      relay.OnLocalBytes(piece, now, blocks.Held());
      space = blocks.Space();  // under the lock that the relay lets blocks go under
    });
  }
}

void Connection::spoofCheck() {
  if (sleepUntilClosed(options_.clock->Now() + options_.timings.spoofCheckDelay)) return;
  std::string gamename;
  {
    MutexLock lock(mu_);
    gamename = game_.gamename;
  }
  Log("[conn] requesting spoofcheck {} -> {}", username_, gamename);
  if (options_.network != nullptr) options_.network->SpoofCheck({username_, sessionKey_}, gamename);
}

// The relay closes once: its first Close queues the last words and closes both sides.
void Connection::Close() {
  step([](relay::Relay& relay) { relay.Close(); });
}

void Connection::joinFailed(std::string reason) {
  MutexLock lock(mu_);
  if (joinFailure_.empty()) joinFailure_ = std::move(reason);
}

bool Connection::takeSeat() {
  if (!options_.seats) return true;
  MutexLock lock(mu_);
  if (relay_.Closed() || !options_.seats->Take()) return false;
  seated_ = true;
  return true;
}

bool Connection::sleepUntilClosed(Clock::time_point until) {
  auto wait = std::chrono::duration_cast<Duration>(until - options_.clock->Now());
  MutexLock lock(mu_);
  return closedCv_.wait_for(mu_, std::max(wait, Duration::zero()),
                            [this]() REQUIRES(mu_) { return relay_.Closed(); });
}

}  // namespace quorvane::session
