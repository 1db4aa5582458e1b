// One TCP link of a relayed game with its queue of outgoing frames.
#include "session/frame_link.h"

#include "base/log.h"

namespace quorvane::session {

FrameLink::FrameLink(std::unique_ptr<TcpConnection> conn, std::optional<Duration> writeLimit)
    : conn_(std::move(conn)), writeLimit_(writeLimit) {
  conn_->SetWriteLimit(writeLimit);
}

namespace {

// A batch this large (a resend after an outage) is not kept for the small ones that follow.
constexpr size_t kKeptBatchBytes = 1 << 20;

}  // namespace

void FrameLink::Push(protocol::Bytes& frames) {
  MutexLock lock(queueMu_);
  copyLoan();  // what comes later goes after it
  // Into an empty queue the batch goes by swapping buffers: no byte is copied, and the caller gets
  // the queue's old storage to fill again.
  if (queue_.empty()) {
    queue_.swap(frames);
  } else {
    protocol::Append(queue_, frames);
  }
  frames.clear();
}

void FrameLink::Lend(std::span<const std::uint8_t> frames) {
  MutexLock lock(queueMu_);
  copyLoan();
  lent_ = frames;
}

void FrameLink::EndLoan() {
  // A writer takes the span out of lent_ before it writes, so an empty lent_ does not prove the
  // bytes are done with; holding sendMu_ does. It is taken before queueMu_, the order writeQueued
  // follows too, or the two could deadlock.
  MutexLock send(sendMu_);
  MutexLock lock(queueMu_);
  copyLoan();
}

void FrameLink::copyLoan() {
  if (lent_.empty()) return;
  protocol::Append(queue_, lent_);
  lent_ = {};
}

void FrameLink::Flush() {
  MutexLock lock(sendMu_);
  writeQueued();
}

void FrameLink::FlushAndClose() {
  if (sendMu_.TryLockFor(std::chrono::milliseconds(250))) {
    conn_->SetWriteLimit(Duration::zero());
    writeQueued();
    sendMu_.unlock();
  }
  conn_->Close();
}

void FrameLink::writeQueued() {
  std::optional<std::chrono::steady_clock::time_point> emptyBy;
  // Set once for all rounds of the loop: with a limit of 300 ms, frames pushed after 200 ms have
  // 100 ms left, not a fresh 300.
  if (writeLimit_) emptyBy = DeadlineAfter(*writeLimit_);
  while (true) {
    sending_.clear();
    // clear() keeps the capacity; the swap with a temporary is what frees it.
    if (sending_.capacity() > kKeptBatchBytes) protocol::Bytes().swap(sending_);
    std::span<const std::uint8_t> lent;
    {
      MutexLock lock(queueMu_);
      // The queue gets the last batch's emptied buffer, and its lock is released before the write,
      // so Push need not wait for the network.
      sending_.swap(queue_);
      lent = std::exchange(lent_, {});
    }
    if (sending_.empty() && lent.empty()) return;
    Status written;
    if (!sending_.empty()) written = conn_->WriteAll(sending_, emptyBy);
    if (written && !lent.empty()) written = conn_->WriteAll(lent, emptyBy);
    if (!written) {
      if (written.error().code != ErrorCode::kClosed) {
        Log("[conn] error writing: {}", written.error().message);
      }
      conn_->Close();
      MutexLock lock(queueMu_);
      queue_.clear();
      lent_ = {};
      return;
    }
  }
}

}  // namespace quorvane::session
