// The advertiser's join listener: binds a TCP port for the LAN screen's joins (the first free one
// from a starting port), accepts them on a task of its own, refuses those from other computers
// unless allowed, bounds how many are in progress, and hands each to its handler.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "base/clock.h"
#include "base/line_limit.h"
#include "base/stop_signal.h"
#include "base/timings.h"
#include "lan/join_slot.h"
#include "net/ipv4.h"
#include "net/socket.h"

namespace quorvane::lan {

// Joins whose first frame has not arrived yet; past this the oldest of them is closed, so that
// idle connections cannot use up the program's threads and descriptors.
inline constexpr int kMaxJoinsInProgress = 16;

struct JoinListenerOptions {
  Timings timings;
  // Who counts as this machine: only its joins are taken unless LAN joins are allowed.
  std::function<std::vector<InterfaceAddress>()> interfaces;
  const Clock* clock = &SystemClock();
};

// Takes over an accepted join and its place among those in progress (released once the join's
// first frame has been read). None: joins are closed at once.
using AcceptedJoin = std::function<void(std::unique_ptr<TcpConnection> conn, JoinSlot slot)>;

class JoinListener {
 public:
  JoinListener(JoinListenerOptions options, AcceptedJoin onJoin);
  ~JoinListener() { Close(); }
  JoinListener(const JoinListener&) = delete;
  JoinListener& operator=(const JoinListener&) = delete;

  // Starts the accept task, which binds `firstPort` or one of the ports after it (0: any).
  void Start(int firstPort);
  int Port();  // 0 until bound, and for good when no port could be bound
  // Waits, at most `limit`, until the port is known (bound, or given up).
  void WaitUntilSettled(Duration limit);
  void SetAllowLanJoins(bool allow) { allowLanJoins_ = allow; }
  // Whether a join that has sent its first frame may go on: not when it comes from another
  // user's program on this machine (logged, a line per interval). Any task.
  bool Admit(const TcpConnection& conn);
  // Closes the listener and waits for the accept task.
  void Close();

 private:
  struct AcceptBackoff {
    int failures = 0;  // in a row
    Duration pause{};
  };
  void acceptLoop(int firstPort);
  std::unique_ptr<TcpListener> bindListener(int firstPort);
  void settle(int port);  // bound on `port`, or (0) never will be
  bool acceptOne(TcpListener& listener, AcceptBackoff& backoff);  // false: the listener is closed
  void takeJoin(std::unique_ptr<TcpConnection> conn);

  const JoinListenerOptions options_;
  const AcceptedJoin onJoin_;
  std::atomic<bool> allowLanJoins_{false};
  StopSignal stop_;
  std::mutex mu_;
  std::condition_variable settled_;
  std::unique_ptr<TcpListener> listener_;  // under mu_
  int port_ = 0;                           // under mu_
  bool portKnown_ = false;                 // under mu_
  std::shared_ptr<JoinPlaces> joinPlaces_ = std::make_shared<JoinPlaces>(kMaxJoinsInProgress);
  bool evictingJoins_ = false;  // accept task only: one log line per burst of evictions
  LineLimit foreignJoinLog_{options_.timings.junkLogInterval};  // accept task only
  std::mutex admitMu_;  // joins are admitted from their own tasks
  LineLimit otherUserJoinLog_{options_.timings.junkLogInterval};  // under admitMu_
  std::thread acceptThread_;
};

}  // namespace quorvane::lan
