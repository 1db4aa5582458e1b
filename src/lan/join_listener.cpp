#include "lan/join_listener.h"

#include <algorithm>

#include "base/log.h"
#include "base/threads.h"
#include "net/peer_owner.h"

namespace quorvane::lan {
namespace {

// Ports tried upwards from the first before joins are given up: room for other clients and
// programs on the same machine, bounded so that a machine without sockets ends the search.
constexpr int kPortsToTry = 100;

}  // namespace

JoinListener::JoinListener(JoinListenerOptions options, AcceptedJoin onJoin)
    : options_(std::move(options)), onJoin_(std::move(onJoin)) {}

void JoinListener::Start(int firstPort) {
  auto accepting = TryStartThread("[host] listener", [this, firstPort] { acceptLoop(firstPort); });
  if (accepting) {
    acceptThread_ = std::move(*accepting);
  } else {
    settle(0);  // no joins, the games are still listed
  }
}

void JoinListener::Close() {
  stop_.Stop();
  {
    std::lock_guard lock(mu_);
    if (listener_) listener_->Close();
  }
  settled_.notify_all();  // after taking `mu_`: a waiter has seen the stop or is waiting
  if (acceptThread_.joinable()) acceptThread_.join();
}

int JoinListener::Port() {
  std::lock_guard lock(mu_);
  return port_;
}

void JoinListener::WaitUntilSettled(Duration limit) {
  std::unique_lock lock(mu_);
  settled_.wait_for(lock, limit, [this] { return portKnown_ || stop_.Stopped(); });
}

void JoinListener::settle(int port) {
  {
    std::lock_guard lock(mu_);
    port_ = port;
    portKnown_ = true;
  }
  settled_.notify_all();
}

std::unique_ptr<TcpListener> JoinListener::bindListener(int firstPort) {
  for (int i = 0; i < kPortsToTry && !stop_.Stopped(); ++i) {
    int port = firstPort == 0 ? 0 : firstPort + i;
    auto listener = TcpListener::Listen(port);
    if (listener) return std::move(*listener);
    Log("[host] warning: failed to listen on port {}: {}", port, listener.error().message);
    if (stop_.WaitFor(options_.timings.portRetryPause)) break;
  }
  return nullptr;
}

void JoinListener::acceptLoop(int firstPort) {
  std::unique_ptr<TcpListener> bound = bindListener(firstPort);
  if (!bound) {
    if (!stop_.Stopped()) Log("[host] no port could be bound; joins are not accepted");
    settle(0);
    return;
  }
  TcpListener* listener = bound.get();
  {
    std::lock_guard lock(mu_);
    if (stop_.Stopped()) return;
    port_ = listener->Port();
    portKnown_ = true;
    listener_ = std::move(bound);
  }
  settled_.notify_all();
  Log("[host] listening tcp on port {}", listener->Port());
  AcceptBackoff backoff;
  while (acceptOne(*listener, backoff)) {
  }
}

// An accept that fails (out of descriptors, say) fails again at once: pause, longer while the
// failures go on, and log only the first of a burst.
bool JoinListener::acceptOne(TcpListener& listener, AcceptBackoff& backoff) {
  auto conn = listener.Accept();
  if (conn) {
    if (backoff.failures > 0) {
      Log("[host] accepting connections again after {} failed attempts", backoff.failures);
    }
    backoff = AcceptBackoff{};
    takeJoin(std::move(*conn));
    return true;
  }
  if (conn.error().code == ErrorCode::kClosed || stop_.Stopped()) return false;
  const Timings& t = options_.timings;
  if (backoff.failures++ == 0) {
    Log("[host] error accepting connection: {}; pausing", conn.error().message);
    backoff.pause = t.acceptBackoffFirst;
  } else {
    backoff.pause = std::min(backoff.pause * 2, t.acceptBackoffMax);
  }
  return !stop_.WaitFor(backoff.pause);
}

// From another computer a join is taken only when the player allows it; whose program a join
// from this machine comes from is asked once it has sent its first frame (Admit).
void JoinListener::takeJoin(std::unique_ptr<TcpConnection> conn) {
  auto peer = conn->PeerAddress();
  if (!peer || (!allowLanJoins_ && !IsOwnAddress(*peer, options_.interfaces()))) {
    if (foreignJoinLog_.Count(options_.clock->Now())) {
      Log("[host] refused a join from {}: joins from other computers are not allowed",
          conn->RemoteAddress());
    }
    return;
  }
  if (!onJoin_) return;
  auto place = joinPlaces_->Take();
  if (place.evicted && !evictingJoins_) {
    Log("[host] too many joins in progress; closing the oldest that sent nothing");
  }
  evictingJoins_ = place.evicted;
  onJoin_(std::move(conn), std::move(place.slot));
}

// A join carries the player's account to the host: from this machine, only the player's own
// programs may make one (another user's would join as the player). Asked once a join has sent its
// first frame, so that a flood of idle connections costs no look at the system's socket table. A
// local peer whose owner is not found in the system's tables is refused too: the tables may miss
// a way in (an IPv6 socket once did). Only under Wine, which is not asked, is a local peer taken.
bool JoinListener::Admit(const TcpConnection& conn) {
  auto ends = conn.Endpoints();
  if (!ends) return false;  // the link is gone
  if (!IsOwnAddress(ends->peer, options_.interfaces())) return true;
  auto own = PeerIsOwnUser(*ends);
  if (own == true || (!own && !PeerOwnersAreKnown())) return true;
  std::lock_guard lock(admitMu_);
  if (otherUserJoinLog_.Count(options_.clock->Now())) {
    Log("[host] refused a join from {}: it comes from another user's program",
        conn.RemoteAddress());
  }
  return false;
}

}  // namespace quorvane::lan
