// One TCP link of a relayed game with its queue of outgoing bytes. Whole frames are queued in
// order under any lock (the queue's own lock is taken last and held only to push or take) and
// written outside the game's lock by whichever task flushes, one writer at a time, everything
// queued in one write. The queue's buffers are handed back and forth rather than made anew, so a
// busy link costs no allocation per write. The queue must empty
// within the link's write limit: a peer that stops reading, or reads a trickle, breaks its own
// link; it never freezes the game.
#pragma once

#include <memory>
#include <span>

#include "base/mutex.h"
#include "net/socket.h"
#include "protocol/bytes.h"

namespace quorvane::session {

class FrameLink {
 public:
  FrameLink(std::unique_ptr<TcpConnection> conn, std::optional<Duration> writeLimit);

  TcpConnection& Conn() { return *conn_; }

  // Queues whole frames; cheap, never blocks on the network. `frames` is left empty, with
  // storage to be filled again.
  void Push(protocol::Bytes& frames) EXCLUDES(queueMu_);
  void Push(protocol::Bytes&& frames) EXCLUDES(queueMu_) { Push(frames); }
  // Queues whole frames that stay the caller's, after what is queued, to be written as they are
  // by the next Flush. The caller calls EndLoan before it changes or frees them.
  void Lend(std::span<const std::uint8_t> frames) EXCLUDES(queueMu_);
  // After it, nothing refers to the lent frames: waits for a task that may be writing them, and
  // copies them into the queue if they were not written.
  void EndLoan() EXCLUDES(sendMu_, queueMu_);
  // Writes every queued frame in order, frames queued meanwhile too. A write that fails, or a
  // queue that does not empty within the write limit, closes the link (its reader then sees it
  // broken) and drops what was queued.
  void Flush() EXCLUDES(sendMu_);
  // The last words: what is queued is written without waiting for a peer that does not read,
  // then the link is closed. A task that is writing is given a moment to finish (it writes
  // these frames too); one stuck on a peer that does not read is cut off.
  void FlushAndClose() EXCLUDES(sendMu_);
  void Close() { conn_->Close(); }

 private:
  void writeQueued() REQUIRES(sendMu_);
  void copyLoan() REQUIRES(queueMu_);

  std::unique_ptr<TcpConnection> conn_;
  const std::optional<Duration> writeLimit_;
  Mutex queueMu_;
  protocol::Bytes queue_ GUARDED_BY(queueMu_);
  std::span<const std::uint8_t> lent_ GUARDED_BY(queueMu_);  // follows queue_
  Mutex sendMu_;
  protocol::Bytes sending_ GUARDED_BY(sendMu_);  // the batch being written
};

}  // namespace quorvane::session
