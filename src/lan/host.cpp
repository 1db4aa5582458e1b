// The LAN advertiser: the game table, the join listener and the announcer put together, and the
// datagrams that tell the LAN screen.
#include "lan/host.h"

#include "base/log.h"
#include "base/threads.h"
#include "lan/packets.h"
#include "lan/record_policy.h"
#include "service/reply_limits.h"

namespace quorvane::lan {
namespace {

// How many port retry pauses a poll waits for the join listener: enough for a busy first port
// or two, short enough for a logout.
constexpr int kListenerWaitPauses = 3;

}  // namespace

Result<std::unique_ptr<Host>> Host::NewHost(int serverPort, std::uint32_t war3Version,
                                            HostOptions options) {
  auto socket = UdpSocket::Open();
  if (!socket) return Fail(fmt::format("error creating UDP socket: {}", socket.error().message));
  std::vector<Ipv4> targets = options.localAddresses();
  if (std::none_of(targets.begin(), targets.end(), IsLoopback)) {
    targets.push_back(Ipv4::Loopback());
  }
  std::vector<std::string> dotted;
  for (const auto& ip : targets) dotted.push_back(ip.ToString());
  Log("[host] detected local IPs: {}", FormatList(dotted));
  std::unique_ptr<Host> host(
      new Host(std::move(*socket), std::move(targets), war3Version, std::move(options)));
  host->joinListener_.Start(serverPort);
  auto repeating = TryStartThread("[host] readvertise", [h = host.get()] { h->readvertiseLoop(); });
  if (repeating) host->readvertiseThread_ = std::move(*repeating);  // else: at each poll only
  return host;
}

Host::Host(std::unique_ptr<UdpSocket> socket, std::vector<Ipv4> targets, std::uint32_t war3Version,
           HostOptions options)
    : udpSocket_(std::move(socket)),
      udpTargets_(std::move(targets)),
      war3Version_(war3Version),
      options_(std::move(options)),
      sender_(options_.sender != nullptr ? options_.sender : udpSocket_.get()),
      table_(options_.timings.recordLifetime),
      joinListener_(
          {.timings = options_.timings, .interfaces = options_.interfaces, .clock = options_.clock},
          [this](std::unique_ptr<TcpConnection> conn, JoinSlot slot) {
            if (options_.onJoin) options_.onJoin(*this, std::move(conn), std::move(slot));
          }),
      announcer_(*udpSocket_, {.timings = options_.timings,
                               .interfaces = options_.interfaces,
                               .clock = options_.clock,
                               .network = options_.network}) {}

Host::~Host() { Close(); }

void Host::Close() {
  stop_.Stop();
  joinListener_.Close();
  udpSocket_->Close();
  if (readvertiseThread_.joinable()) readvertiseThread_.join();
  announcer_.Stop();
}

int Host::ServerPort() { return joinListener_.Port(); }

std::optional<Record> Host::addGame(const RawGame& raw, size_t& held) {
  std::uint32_t uid;
  {
    MutexLock lock(tableMu_);
    uid = table_.NextUid();
  }
  RecordFacts facts{.joinPort = joinListener_.Port(),
                    .war3Version = war3Version_,
                    .thirdPartyBots = options_.thirdPartyBots,
                    .networkServers = options_.networkServers,
                    .now = options_.clock->Now()};
  RecordVerdict verdict = AdmitRecord(raw, uid, facts);
  if (auto* fault = std::get_if<DecodeFault>(&verdict)) {
    PrintStackTrace();
    Log("[host] WARNING!!: addGame panic: {}", fault->description);
    return std::nullopt;
  }
  if (std::holds_alternative<HeldForBots>(verdict)) ++held;
  auto* game = std::get_if<GameInfo>(&verdict);
  if (game == nullptr) return std::nullopt;
  auto record = std::make_shared<const GameInfo>(std::move(*game));
  MutexLock lock(tableMu_);
  table_.Add(record);
  return record;
}

std::vector<Record> Host::decodeCycle(std::vector<RawGame> rawGames) {
  if (rawGames.size() > service::kMaxRecordsPerCycle) {
    Log("[host] {} records in one cycle; only the first {} are kept", rawGames.size(),
        service::kMaxRecordsPerCycle);
    rawGames.resize(service::kMaxRecordsPerCycle);
  }
  std::vector<Record> admitted;
  admitted.reserve(rawGames.size());
  size_t held = 0;
  for (const RawGame& raw : rawGames) {
    if (auto record = addGame(raw, held)) admitted.push_back(std::move(*record));
  }
  waitingForBots_ = held;
  if (held > 0 && waitingLog_.Count(options_.clock->Now())) {
    Log("[host] the third-party bot list has not loaded yet; {} games of unknown hosts wait for it",
        held);
  }
  size_t beyondCap = 0;
  std::vector<Record> kept =
      Advertised(std::move(admitted), service::kMaxAdvertisedGames, beyondCap);
  // Both lists hand their games in every cycle: the count is worth a line when it changes.
  size_t got = kept.size() + beyondCap;
  if (got != loggedGames_.exchange(got)) Log("[host] got {} games", got);
  if (beyondCap > 0) {
    Log("[host] only the first {} of {} games are advertised", service::kMaxAdvertisedGames, got);
  }
  return kept;
}

// Every advertisement names the join port: a game decoded before the listener is bound would
// send the LAN screen's joins to port 0. The wait is bounded, so that stopping the poller that
// calls this never waits for a listener that keeps looking for a free port.
void Host::SetGames(std::vector<RawGame> rawGames) {
  joinListener_.WaitUntilSettled(options_.timings.portRetryPause * kListenerWaitPauses);
  std::vector<Record> kept = decodeCycle(std::move(rawGames));
  apply([&](GameTable& table) { return table.SetGames(std::move(kept), options_.clock->Now()); });
}

void Host::ShowOnly(std::uint32_t uid) {
  apply([&](GameTable& table) { return table.ShowOnly(uid, options_.clock->Now()); });
}

void Host::ShowAll() {
  apply([&](GameTable& table) { return table.ShowAll(options_.clock->Now()); });
}

// The same games again: no change of what ListGames shows, so none is counted (a page's answer
// built for them still holds).
void Host::Readvertise() {
  apply([](GameTable& table) { return table.Readvertise(); }, /*changesGames=*/false);
}

void Host::Withdraw() {
  apply([&](GameTable& table) { return table.Withdraw(options_.clock->Now()); });
}

void Host::apply(const std::function<Advertisement(GameTable& table)>& change, bool changesGames) {
  MutexLock sending(sendMu_);
  Advertisement told;
  {
    MutexLock lock(tableMu_);
    told = change(table_);
    if (changesGames) ++changes_;
  }
  send(told);
}

void Host::readvertiseLoop() {
  while (!stop_.WaitFor(options_.timings.readvertiseInterval)) Readvertise();
}

void Host::send(const Advertisement& change) {
  for (std::uint32_t uid : change.withdrawn) broadcast(DecreateGamePacket(uid));
  broadcastGames(change.advertised);
  if (change.search) broadcast(SearchGamePacket(war3Version_));
}

// A failed datagram stops nothing: the other targets and packets still go out. Each target's
// round is remembered for the LAN check.
void Host::broadcast(std::span<const std::uint8_t> datagram) {
  for (const Ipv4& target : udpTargets_) sendRound(target, {&datagram, 1});
  if (!noBroadcast_) sendRound(Ipv4::Broadcast(), {&datagram, 1});
}

// Target by target, every game to each.
void Host::broadcastGames(const std::vector<Record>& games) {
  if (games.empty()) return;
  std::vector<std::span<const std::uint8_t>> datagrams;
  datagrams.reserve(games.size());
  for (const Record& g : games) datagrams.emplace_back(g->bytes);
  for (const Ipv4& target : udpTargets_) sendRound(target, datagrams);
  if (!noBroadcast_) sendRound(Ipv4::Broadcast(), datagrams);
}

void Host::sendRound(Ipv4 target, std::span<const std::span<const std::uint8_t>> datagrams) {
  std::string error;
  for (const auto& datagram : datagrams) {
    if (auto sent = sender_->SendTo(target, options_.lanPort, datagram); !sent) {
      error = sent.error().message;
    }
  }
  sendFaults_.Sent(target, error, options_.clock->Now());
}

Host::Status Host::CurrentStatus() {
  MutexLock lock(tableMu_);
  return Status{.advertised = table_.Advertised(),
                .showOnly = table_.ShownAlone(),
                .chosenGone = table_.ChosenGone(),
                .lanHosting = announcer_.Started(),
                .waitingForBots = waitingForBots_.load(),
                .sendFaults = sendFaults_.Faults()};
}

std::vector<GameInfo> Host::ListGames() {
  MutexLock lock(tableMu_);
  std::vector<GameInfo> out;
  out.reserve(table_.LastGames().size());
  for (const Record& g : table_.LastGames()) out.push_back(*g);
  return out;
}

std::shared_ptr<const GameInfo> Host::GetGame(std::uint32_t uid) {
  MutexLock lock(tableMu_);
  return table_.Find(uid);
}

void Host::EnableLAN(service::Account account) { announcer_.Start(std::move(account)); }

void Host::SetNoBroadcast(bool value) { noBroadcast_ = value; }

void Host::SetAllowLanJoins(bool allow) { joinListener_.SetAllowLanJoins(allow); }

}  // namespace quorvane::lan
