// The LAN advertiser: advertisement, listener and game table.
#include "lan/host.h"

#include <unordered_set>

#include "lan/packets.h"
#include "platform/log.h"
#include "platform/threads.h"
#include "service/reply_limits.h"

namespace quorvane::lan {
namespace {

// Ports tried upwards from the first before joins are given up: room for other clients and
// programs on the same machine, bounded so that a machine without sockets ends the search.
constexpr int kPortsToTry = 100;
// How many port retry pauses a poll waits for the join listener: enough for a busy first port
// or two, short enough for a logout.
constexpr int kListenerWaitPauses = 3;

}  // namespace

Result<std::unique_ptr<Host>> Host::NewHost(int serverPort, std::uint32_t war3Version,
                                            HostOptions options) {
  auto socket = UdpSocket::Open();
  if (!socket) return Fail(fmt::format("error creating UDP socket: {}", socket.error().message));
  std::vector<Ipv4> targets = options.localAddresses();
  bool hasLoopback =
      std::any_of(targets.begin(), targets.end(), [](const Ipv4& ip) { return IsLoopback(ip); });
  if (!hasLoopback) targets.push_back(Ipv4::Loopback());
  std::vector<std::string> dotted;
  for (const auto& ip : targets) dotted.push_back(ip.ToString());
  Log("[host] detected local IPs: {}", FormatList(dotted));
  std::unique_ptr<Host> host(
      new Host(std::move(*socket), std::move(targets), war3Version, std::move(options)));
  auto accepting = TryStartThread("[host] listener",
                                  [h = host.get(), serverPort] { h->acceptLoop(serverPort); });
  if (accepting) {
    host->acceptThread_ = std::move(*accepting);
  } else {
    host->listenerSettled(0);  // no joins, still listed
  }
  auto repeating = TryStartThread("[host] readvertise", [h = host.get()] { h->readvertiseLoop(); });
  if (repeating) host->readvertiseThread_ = std::move(*repeating);  // else: at each poll only
  return host;
}

Host::Host(std::unique_ptr<UdpSocket> socket, std::vector<Ipv4> targets, std::uint32_t war3Version,
           HostOptions options)
    : bcastConn_(std::move(socket)),
      udpTargets_(std::move(targets)),
      war3Version_(war3Version),
      options_(std::move(options)),
      sender_(options_.sender != nullptr ? options_.sender : bcastConn_.get()),
      announcer_(*bcastConn_, {.timings = options_.timings,
                               .interfaces = options_.interfaces,
                               .now = options_.now,
                               .accountPosts = options_.accountPosts}) {}

Host::~Host() { Close(); }

void Host::Close() {
  stop_.Stop();
  {
    std::lock_guard lock(mu_);
    if (ln_) ln_->Close();
  }
  listenerCv_.notify_all();  // after taking `mu`: a waiter has seen the stop or is waiting
  bcastConn_->Close();
  if (acceptThread_.joinable()) acceptThread_.join();
  if (readvertiseThread_.joinable()) readvertiseThread_.join();
  announcer_.Stop();
}

int Host::ServerPort() {
  std::lock_guard lock(mu_);
  return serverPort_;
}

std::unique_ptr<TcpListener> Host::bindListener(int firstPort) {
  for (int i = 0; i < kPortsToTry && !stop_.Stopped(); ++i) {
    int port = firstPort == 0 ? 0 : firstPort + i;
    auto listener = TcpListener::Listen(port);
    if (listener) return std::move(*listener);
    Log("[host] warning: failed to listen on port {}: {}", port, listener.error().message);
    if (stop_.WaitFor(options_.timings.portRetryPause)) break;
  }
  return nullptr;
}

void Host::listenerSettled(int port) {
  {
    std::lock_guard lock(mu_);
    serverPort_ = port;
    listenerSettled_ = true;
  }
  listenerCv_.notify_all();
}

// Every advertisement names the join port: a game decoded before the listener is bound would
// send the LAN screen's joins to port 0. The wait is bounded, so that stopping the poller that
// calls this never waits for a listener that keeps looking for a free port.
void Host::waitForListener() {
  std::unique_lock lock(mu_);
  listenerCv_.wait_for(lock, options_.timings.portRetryPause * kListenerWaitPauses,
                       [this] { return listenerSettled_ || stop_.Stopped(); });
}

void Host::acceptLoop(int firstPort) {
  std::unique_ptr<TcpListener> bound = bindListener(firstPort);
  if (!bound) {
    if (!stop_.Stopped()) Log("[host] no port could be bound; joins are not accepted");
    listenerSettled(0);
    return;
  }
  TcpListener* listener = bound.get();
  {
    std::lock_guard lock(mu_);
    if (stop_.Stopped()) return;
    serverPort_ = listener->Port();
    listenerSettled_ = true;
    ln_ = std::move(bound);
  }
  listenerCv_.notify_all();
  Log("[host] listening tcp on port {}", listener->Port());
  AcceptBackoff backoff;
  while (acceptOne(*listener, backoff)) {
  }
}

// An accept that fails (out of descriptors, say) fails again at once: pause, longer while the
// failures go on, and log only the first of a burst.
bool Host::acceptOne(TcpListener& listener, AcceptBackoff& backoff) {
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

void Host::takeJoin(std::unique_ptr<TcpConnection> conn) {
  auto peer = conn->PeerAddress();
  bool allowed;
  {
    std::lock_guard lock(mu_);
    allowed = allowLanJoins_;
  }
  if (!peer || (!allowed && !IsOwnAddress(*peer, options_.interfaces()))) {
    if (foreignJoinLog_.Due(options_.now(), options_.timings.junkLogInterval)) {
      Log("[host] refused a join from {}: joins from other computers are not allowed",
          conn->RemoteAddress());
    }
    return;
  }
  if (!options_.onJoin) return;
  auto place = joinPlaces_->Take();
  if (place.evicted && !evictingJoins_) {
    Log("[host] too many joins in progress; closing the oldest that sent nothing");
  }
  evictingJoins_ = place.evicted;
  options_.onJoin(*this, std::move(conn), std::move(place.slot));
}

std::optional<Host::Record> Host::addGame(const RawGame& raw) {
  std::uint32_t uid;
  int port;
  {
    std::lock_guard lock(mu_);
    uid = ++gameCounter_;
    port = serverPort_;
  }
  DecodeResult result = Rejected{};
  try {
    result = DecodeRecord(raw, uid, port, war3Version_);
  } catch (const std::exception& e) {
    result = DecodeFault{e.what()};
  }
  if (auto* fault = std::get_if<DecodeFault>(&result)) {
    PrintStackTrace();
    Log("[host] WARNING!!: addGame panic: {}", fault->description);
    return std::nullopt;
  }
  auto* game = std::get_if<GameInfo>(&result);
  if (game == nullptr) return std::nullopt;
  std::lock_guard lock(mu_);
  game->time = options_.now();
  game->keepHostCounter = !raw.isTolvaLink;
  if (raw.isTolvaLink) {
    const tables::ThirdPartyBots* bots = options_.thirdPartyBots;
    game->useSessionKey =
        bots == nullptr || bots->GetThirdPartyBot(game->remoteAddr.ToString()).empty();
  }
  auto record = std::make_shared<const GameInfo>(std::move(*game));
  games_[uid] = record;
  return record;
}

void Host::SetGames(std::vector<RawGame> rawGames) {
  waitForListener();
  if (rawGames.size() > service::kMaxRecordsPerCycle) {
    Log("[host] {} records in one cycle; only the first {} are kept", rawGames.size(),
        service::kMaxRecordsPerCycle);
    rawGames.resize(service::kMaxRecordsPerCycle);
  }
  // Games of the text list carry the account's session key unless their host is a third-party
  // bot: until the bot list is known, a bot could receive it.
  const tables::ThirdPartyBots* bots = options_.thirdPartyBots;
  if (bots != nullptr && !bots->Loaded() &&
      std::erase_if(rawGames, [](const RawGame& g) { return g.isTolvaLink; }) > 0) {
    Log("[host] the third-party bot list has not loaded yet; the text list's games wait for it");
  }
  std::vector<Record> kept;
  kept.reserve(rawGames.size());
  std::unordered_set<std::string_view> names;
  names.reserve(rawGames.size());
  for (const RawGame& raw : rawGames) {
    auto record = addGame(raw);
    if (record && names.insert((*record)->gamename).second) kept.push_back(std::move(*record));
  }
  Log("[host] got {} games", kept.size());
  if (kept.size() > service::kMaxAdvertisedGames) {
    Log("[host] only the first {} of {} games are advertised", service::kMaxAdvertisedGames,
        kept.size());
    kept.resize(service::kMaxAdvertisedGames);
  }
  std::lock_guard lock(mu_);
  if (withdrawn_) return;
  lastGames_ = kept;
  if (filter_) {
    auto match = std::find_if(kept.begin(), kept.end(),
                              [&](const Record& g) { return Match(*filter_, *g); });
    if (match != kept.end()) {
      setGames({*match});
      return;
    }
  }
  setGames(kept);
}

void Host::setGames(const std::vector<Record>& advertise) {
  cleanup();
  for (const Record& game : activeGames_) decreateGame(game->uid);
  activeGames_ = advertise;
  bcastmany(advertise);
  bcast(SearchGamePacket(war3Version_));
}

void Host::cleanup() {
  auto now = options_.now();
  for (auto it = games_.begin(); it != games_.end();) {
    if (now - it->second->time > options_.timings.recordLifetime) {
      it = games_.erase(it);
    } else {
      ++it;
    }
  }
}

void Host::decreateGame(std::uint32_t uid) { bcast(DecreateGamePacket(uid)); }

// Send errors are ignored: the other targets and packets still go out.
void Host::bcast(std::span<const std::uint8_t> datagram) {
  for (const Ipv4& target : udpTargets_) (void)sender_->SendTo(target, options_.lanPort, datagram);
  if (!noBroadcast_) (void)sender_->SendTo(Ipv4::Broadcast(), options_.lanPort, datagram);
}

void Host::bcastmany(const std::vector<Record>& advertise) {
  for (const Ipv4& target : udpTargets_) {
    for (const Record& g : advertise) (void)sender_->SendTo(target, options_.lanPort, g->bytes);
  }
  if (noBroadcast_) return;
  for (const Record& g : advertise) {
    (void)sender_->SendTo(Ipv4::Broadcast(), options_.lanPort, g->bytes);
  }
}

void Host::ShowOnly(std::uint32_t uid) {
  std::lock_guard lock(mu_);
  auto it = games_.find(uid);
  if (it == games_.end()) {
    filter_.reset();
    return;
  }
  filter_ = Filter{it->second->gamename, it->second->remoteAddr};
  if (!withdrawn_) setGames({it->second});
}

void Host::ShowAll() {
  std::lock_guard lock(mu_);
  filter_.reset();
  if (!withdrawn_) setGames(lastGames_);
}

void Host::Readvertise() {
  std::lock_guard lock(mu_);
  if (!withdrawn_) bcastmany(activeGames_);
}

void Host::readvertiseLoop() {
  while (!stop_.WaitFor(options_.timings.readvertiseInterval)) Readvertise();
}

void Host::Withdraw() {
  std::lock_guard lock(mu_);
  if (withdrawn_) return;
  setGames({});
  lastGames_.clear();
  filter_.reset();
  withdrawn_ = true;
}

Host::Status Host::CurrentStatus() {
  std::lock_guard lock(mu_);
  Status status{.advertised = activeGames_.size(), .lanHosting = announcer_.Started()};
  if (filter_ && activeGames_.size() == 1 && Match(*filter_, *activeGames_.front())) {
    status.showOnly = filter_->gamename;
  }
  return status;
}

std::vector<GameInfo> Host::ListGames() {
  std::lock_guard lock(mu_);
  std::vector<GameInfo> out;
  out.reserve(lastGames_.size());
  for (const Record& g : lastGames_) out.push_back(*g);
  return out;
}

std::shared_ptr<const GameInfo> Host::GetGame(std::uint32_t uid) {
  std::lock_guard lock(mu_);
  auto it = games_.find(uid);
  return it == games_.end() ? nullptr : it->second;
}

void Host::EnableLAN(service::Account account) {
  std::lock_guard lock(mu_);
  announcer_.Start(std::move(account));
}

void Host::SetNoBroadcast(bool value) {
  std::lock_guard lock(mu_);
  noBroadcast_ = value;
}

void Host::SetAllowLanJoins(bool allow) {
  std::lock_guard lock(mu_);
  allowLanJoins_ = allow;
}

}  // namespace quorvane::lan
