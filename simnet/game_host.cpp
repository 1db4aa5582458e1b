// A scripted game host and a fake local game client.
#include "simnet/game_host.h"

#include <cstdlib>

#include "protocol/frame.h"
#include "protocol/frame_builder.h"
#include "protocol/gproxy_messages.h"
#include "protocol/packet_ids.h"

namespace quorvane::simnet {
namespace {

namespace gps = protocol::gps;

// A GProxy++ frame whose payload is one uint32: a count, a reason.

}  // namespace

ScriptedGameHost::ScriptedGameHost(std::optional<GproxyGrant> grant,
                                   std::optional<LobbyScript> script)
    : grant_(grant), script_(std::move(script)) {
  // On loopback only: a LAN peer must not reach a test's or the demo's hosts.
  Ipv4 address = script_ ? script_->address : Ipv4::Loopback();
  if (!IsLoopback(address)) std::abort();
  auto l = TcpListener::Listen(0, address);
  auto r = TcpListener::Listen(0, address);
  if (!l || !r) std::abort();
  listener_ = std::move(*l);
  reconnectListener_ = std::move(*r);
  port_ = listener_->Port();
  reconnectPort_ = reconnectListener_->Port();
  threads_.emplace_back([this] { serve(*listener_, false); });
  threads_.emplace_back([this] { serve(*reconnectListener_, true); });
}

// Stopping is flagged and the known links closed under one lock, so serve cannot add a link in
// between that nobody would close.
ScriptedGameHost::~ScriptedGameHost() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
    for (auto& l : allLinks_) l->Close();
  }
  cv_.notify_all();  // a script waiting between two steps ends
  listener_->Close();
  reconnectListener_->Close();
  // Link readers finish on their own once their sockets are closed.
  while (true) {
    // Threads are joined without mu_, because readers and the script need it to finish. A reader
    // still handling a join may add a script thread meanwhile, so the swap repeats until nothing
    // is left.
    std::vector<std::thread> threads;
    {
      std::lock_guard lock(mu_);
      threads.swap(threads_);
    }
    if (threads.empty()) break;
    for (auto& t : threads) t.join();
  }
}

void ScriptedGameHost::serve(TcpListener& listener, bool reconnects) {
  while (true) {
    auto conn = listener.Accept();
    if (!conn) return;
    std::shared_ptr<TcpConnection> link = std::move(*conn);
    std::lock_guard lock(mu_);
    // A link accepted after the destructor closed the others would keep its reader blocked and the
    // join waiting, so it is dropped here instead.
    if (stopping_) return;
    // These links are closed without a word and get no reader, so they count neither in Refusals
    // nor among the ended links.
    if (reconnects && refuseReconnects_) {
      link->Close();
      continue;
    }
    allLinks_.push_back(link);
    threads_.emplace_back([this, link, reconnects] { readLink(link, !reconnects); });
  }
}

void ScriptedGameHost::RefuseReconnects(bool refuse) {
  std::lock_guard lock(mu_);
  refuseReconnects_ = refuse;
}

void ScriptedGameHost::readLink(const std::shared_ptr<TcpConnection>& link, bool first) {
  struct Ended {
    ScriptedGameHost* host;
    ~Ended() {
      std::lock_guard lock(host->mu_);
      ++host->linksEnded_;
      host->cv_.notify_all();
    }
  } ended{this};
  bool expectJoin = first;
  bool expectReconnect = !first;
  while (true) {
    auto frame = protocol::ReadPacket(*link);
    if (!frame) return;
    std::unique_lock lock(mu_);
    const Bytes& f = *frame;
    if (expectReconnect) {
      expectReconnect = false;
      auto back = gps::Decode<gps::Reconnect>(f);
      if (!back) return;
      // As a real host: only the player's own key takes the player's place again.
      bool ownKey = grant_ && back->reconnectKey == grant_->key;
      if (!ownKey || grant_->refuseReason) {
        ++refusals_;
        (void)link->WriteAll(
            gps::Encode(gps::Reject{ownKey ? *grant_->refuseReason : gps::kRejectInvalid}));
        link->Close();
        cv_.notify_all();
        return;
      }
      std::uint32_t playerGot = back->received;
      if (link_) link_->Close();
      link_ = link;
      ++reconnects_;
      (void)link->WriteAll(gps::Encode(gps::ReconnectAnswer{receivedCount_}));
      for (size_t i = playerGot; i < sent_.size(); ++i) (void)link->WriteAll(sent_[i]);
      cv_.notify_all();
      continue;
    }
    if (!expectJoin && link != link_) return;  // a link that was cut: what it still had is lost
    if (f[0] == protocol::kGproxy) {
      gproxyFrames_.push_back(f);
      if (f[1] == gps::kInit && grant_) {
        offered_ = true;
        if (grant_->readsAhead) readAheadLocked(lock, *link);
        auto port = grant_->reconnectPort ? grant_->reconnectPort
                                          : static_cast<std::uint16_t>(reconnectPort_);
        (void)link->WriteAll(
            gps::Encode(gps::InitAnswer{port, 1, grant_->key, grant_->emptyActions}));
        if (!grant_->countsJoin) (void)link->WriteAll(gps::Encode(gps::Ack{receivedCount_}));
      }
      cv_.notify_all();
      continue;
    }
    if (expectJoin && script_ && !admitLocked(*link, f)) return;
    if (!expectJoin || !grant_ || grant_->countsJoin) ++receivedCount_;
    if (expectJoin) {
      expectJoin = false;
      join_ = f;
      joined_ = true;
      link_ = link;
    } else {
      received_.push_back(f);
      if (script_) onPlayerFrameLocked(*link, f);
    }
    // A scripted host, as a real one, speaks GProxy++ only to a player who offered it (and so
    // does a host that reads ahead, for whom the answer to the offer is the first word).
    if (grant_ && ((!script_ && !grant_->readsAhead) || offered_)) {
      (void)link->WriteAll(gps::Encode(gps::Ack{receivedCount_}));
    }
    cv_.notify_all();
  }
}

bool ScriptedGameHost::WaitForJoin(std::chrono::milliseconds limit) {
  std::unique_lock lock(mu_);
  return cv_.wait_for(lock, limit, [this] { return joined_; });
}

Bytes ScriptedGameHost::Join() {
  std::lock_guard lock(mu_);
  return join_;
}

void ScriptedGameHost::Send(const Bytes& frame) {
  std::lock_guard lock(mu_);
  sendLocked(frame);
}

// The caller holds mu_. A frame is recorded even while no link is up, so what is sent during a cut
// reaches the player through the resend in readLink.
void ScriptedGameHost::sendLocked(const Bytes& frame) {
  sent_.push_back(frame);
  if (link_) (void)link_->WriteAll(frame);
}

// Only the link goes: sent_ and receivedCount_ stay, as a reconnect continues from them. With
// link_ empty, frames still buffered on the old link are ignored by its reader.
void ScriptedGameHost::Cut() {
  std::lock_guard lock(mu_);
  if (link_) link_->Close();
  link_.reset();
}

std::vector<Bytes> ScriptedGameHost::Received() {
  std::lock_guard lock(mu_);
  return received_;
}

// The join is kept apart in join_ and does not count here; frames taken by readAheadLocked do.
bool ScriptedGameHost::WaitForReceived(size_t count, std::chrono::milliseconds limit) {
  std::unique_lock lock(mu_);
  return cv_.wait_for(lock, limit, [&] { return received_.size() >= count; });
}

std::vector<Bytes> ScriptedGameHost::GproxyFrames() {
  std::lock_guard lock(mu_);
  return gproxyFrames_;
}

bool ScriptedGameHost::WaitForGproxy(size_t count, std::chrono::milliseconds limit) {
  std::unique_lock lock(mu_);
  return cv_.wait_for(lock, limit, [&] { return gproxyFrames_.size() >= count; });
}

// Counts readers that have returned, for first links and reconnects alike.
bool ScriptedGameHost::WaitForLinksEnded(int count, std::chrono::milliseconds limit) {
  std::unique_lock lock(mu_);
  return cv_.wait_for(lock, limit, [&] { return linksEnded_ >= count; });
}

ScriptStatus ScriptedGameHost::Status() {
  std::lock_guard lock(mu_);
  ScriptStatus status = status_;
  status.reconnects = reconnects_;
  return status;
}

// The tests run in order: an unreadable join, then a place already taken, then the script's own
// rule. So admit sees only a join that could be read, and only while nobody has joined. Since
// joined_ is never cleared, the place stays taken after the player leaves.
bool ScriptedGameHost::admitLocked(TcpConnection& link, const Bytes& frame) {
  auto join = ReadReqJoin(frame);
  std::optional<std::uint32_t> refusal;
  if (!join) {
    refusal = kRejectWrongPassword;
  } else if (joined_) {
    refusal = kRejectFull;
  } else if (script_->admit) {
    refusal = script_->admit(*join);
  }
  // Both log and admit run with mu_ held, so they must not call this host's public methods that
  // lock it.
  auto say = [this](const std::string& line) {
    if (script_->log) script_->log(line);
  };
  if (refusal) {
    // Refused joins are counted here; refusals_ counts refused reconnects.
    ++status_.refusals;
    say("refused a join" + (join ? " of " + join->name : std::string()) + ": " +
        RejectReason(*refusal));
    (void)link.WriteAll(RejectJoinPacket(*refusal));
    link.Close();
    return false;
  }
  status_.player = join->name;
  status_.hostCounter = join->hostCounter;
  status_.entryKey = join->entryKey;
  say(join->name + " joined");
  threads_.emplace_back([this] { play(); });
  return true;
}

// Runs under mu_ and leaves waking the script to readLink, which notifies after each frame.
void ScriptedGameHost::onPlayerFrameLocked(TcpConnection& link, const Bytes& frame) {
  if (ReadMapSize(frame)) mapChecked_ = true;
  if (auto answered = ReadKeepAlive(frame)) {
    // Answers are expected to count 1, 2, 3. If 4 follows 2, it is a fault because 3 was due;
    // keepAlives still rises to 3, so a 5 after it is a fault as well.
    if (*answered != status_.keepAlives + 1) ++status_.answerFaults;
    ++status_.keepAlives;
  }
  if (IsW3gs(frame, protocol::w3gs::kLeaveGame)) {
    status_.left = true;
    if (script_->log) script_->log(status_.player + " left the game");
    link.Close();
  }
}

// True when the whole pause has passed, false once the host stops or the player leaves. The wait
// releases mu_, which lets readers and senders work between the script's steps.
bool ScriptedGameHost::pauseLocked(std::unique_lock<std::mutex>& lock,
                                   std::chrono::milliseconds d) {
  return !cv_.wait_for(lock, d, [this] { return stopping_ || status_.left; });
}

void ScriptedGameHost::play() {
  const LobbyScript& script = *script_;
  constexpr std::uint8_t kHostPid = 1, kPlayerPid = 2;
  std::unique_lock lock(mu_);
  SlotTable table{.pid = kPlayerPid};
  // Slot 0 gets player id 1 and slot 1 gets 2, which must match kHostPid and kPlayerPid. Further
  // slots keep their default status, and teams alternate 0, 1, 0, 1.
  for (int i = 0; i < script.slots; ++i) {
    Slot slot{.team = static_cast<std::uint8_t>(i % 2), .colour = static_cast<std::uint8_t>(i)};
    if (i < 2)
      slot = Slot{static_cast<std::uint8_t>(i + 1), SlotStatus::kOccupied, false, slot.team,
                  slot.colour};
    table.slots.push_back(slot);
  }
  sendLocked(SlotInfoJoinPacket(table, Ipv4::Loopback(), 6112));
  sendLocked(PlayerInfoPacket({kHostPid, script.hostName}));
  sendLocked(HostChatPacket(kHostPid, kPlayerPid, false,
                            "Welcome, " + status_.player + "! This is a Quorvane demo game."));
  sendLocked(MapCheckPacket(script.mapPath, script.mapSize));
  // The result is ignored: a player who has not answered the map check within 10 seconds still
  // goes on to the countdown. If the host stopped or the player left, the next pause ends the
  // script at once.
  cv_.wait_for(lock, std::chrono::seconds(10),
               [this] { return stopping_ || status_.left || mapChecked_; });
  if (!pauseLocked(lock, script.lobbyTime)) return;
  sendLocked(CountdownStartPacket());
  if (!pauseLocked(lock, script.countdown)) return;
  sendLocked(CountdownEndPacket());
  status_.started = true;
  auto sincePing = std::chrono::milliseconds::zero();
  // Turns go on until the player leaves, as a real host's do: a host that fell silent with the
  // link open would look like a lost link. The scripted part ends with a closing chat line.
  for (std::uint32_t turn = 1;; ++turn) {
    if (!pauseLocked(lock, script.turn)) return;
    // The turn length is narrowed to 16 bits, so a count above 65,535 would wrap.
    sendLocked(
        NumberedActionPacket(static_cast<std::uint16_t>(script.turn.count()), kHostPid, turn));
    status_.turnsSent = turn;
    // Pings fall on turn boundaries and the excess is dropped. With turns of 100 ms and an
    // interval of 250 ms, the sum reaches 300 at the third turn, so a ping goes out every 300 ms.
    sincePing += script.turn;
    if (sincePing >= script.pingInterval) {
      sincePing = {};
      sendLocked(PingFromHostPacket(turn));
    }
    if (turn == script.turns) {
      sendLocked(HostChatPacket(kHostPid, kPlayerPid, true,
                                "The game is over after " + std::to_string(script.turns) +
                                    " turns. Thanks for playing!"));
      status_.over = true;
      cv_.notify_all();
    }
  }
}

// Takes the lock held and returns it held, but lets go while reading, so others are not blocked
// meanwhile. The link's own reader thread makes this call, so no second reader competes for the
// frames.
void ScriptedGameHost::readAheadLocked(std::unique_lock<std::mutex>& lock, TcpConnection& link) {
  std::vector<Bytes> ahead;
  lock.unlock();
  // One deadline covers the whole loop, not each frame. It has to be cleared afterwards, or the
  // next read in readLink would fail and end the link.
  link.SetReadDeadline(std::chrono::steady_clock::now() + std::chrono::milliseconds(100));
  while (auto more = protocol::ReadPacket(link)) ahead.push_back(std::move(*more));
  link.SetReadDeadline(std::nullopt);
  lock.lock();
  for (Bytes& f : ahead) {
    // Anything but W3GS is dropped. The rest is counted and recorded like other frames, but does
    // not pass through onPlayerFrameLocked.
    if (f[0] != protocol::kW3gs) continue;
    ++receivedCount_;
    received_.push_back(std::move(f));
  }
}

int ScriptedGameHost::Refusals() {
  std::lock_guard lock(mu_);
  return refusals_;
}

int ScriptedGameHost::Reconnects() {
  std::lock_guard lock(mu_);
  return reconnects_;
}

// After Cut this waits for the player's return. Only Cut empties link_, so a link that the player
// closed still satisfies it.
bool ScriptedGameHost::WaitForLink(std::chrono::milliseconds limit) {
  std::unique_lock lock(mu_);
  return cv_.wait_for(lock, limit, [this] { return link_ != nullptr; });
}

FakeLocalClient::FakeLocalClient(std::unique_ptr<TcpConnection> conn) : conn_(std::move(conn)) {
  conn_->SetWriteLimit(std::chrono::seconds(5));  // a test never hangs on a proxy that stalls
  // The read is outside the lock, so Received and the waits work while the thread blocks. ended_
  // is set only after the frames read earlier are in received_.
  thread_ = std::thread([this] {
    while (true) {
      auto frame = protocol::ReadPacket(*conn_);
      std::lock_guard lock(mu_);
      if (!frame) {
        ended_ = true;
        cv_.notify_all();
        return;
      }
      received_.push_back(std::move(*frame));
      cv_.notify_all();
    }
  });
}

FakeLocalClient::~FakeLocalClient() {
  // Closing comes first: it ends the blocked read, without which the join would not return.
  conn_->Close();
  thread_.join();
}

void FakeLocalClient::Send(const Bytes& frame) { (void)conn_->WriteAll(frame); }

std::vector<Bytes> FakeLocalClient::Received() {
  std::lock_guard lock(mu_);
  return received_;
}

// done runs under mu_, once at the start and again after each wake-up, so it must look only at the
// frames passed to it and not call this client's locking methods.
bool FakeLocalClient::WaitFor(const std::function<bool(const std::vector<Bytes>&)>& done,
                              std::chrono::milliseconds limit) {
  std::unique_lock lock(mu_);
  return cv_.wait_for(lock, limit, [&] { return done(received_); });
}

bool FakeLocalClient::Closed() {
  std::lock_guard lock(mu_);
  return ended_;
}

bool FakeLocalClient::WaitForClose(std::chrono::milliseconds limit) {
  std::unique_lock lock(mu_);
  return cv_.wait_for(lock, limit, [&] { return ended_; });
}

// One thread can connect and then accept, because the system completes a loopback connection in
// the listener's queue. The accepted end comes first in the pair, the connecting end second.
std::pair<std::unique_ptr<TcpConnection>, std::unique_ptr<TcpConnection>> LoopbackPair() {
  auto listener = TcpListener::Listen(0);
  if (!listener) std::abort();
  auto client = TcpConnection::Connect(Ipv4::Loopback(), (*listener)->Port(), std::nullopt);
  auto server = (*listener)->Accept();
  if (!client || !server) std::abort();
  return {std::move(*server), std::move(*client)};
}

}  // namespace quorvane::simnet
