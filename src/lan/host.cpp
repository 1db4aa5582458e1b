// The LAN advertiser: the game table, the join listener and the announcer put together, and the
// datagrams that tell the LAN screen.
#include "lan/host.h"

#include <unordered_set>

#include "base/log.h"
#include "base/threads.h"
#include "lan/packets.h"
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

bool Host::mayBeUnknownBot(const GameInfo& game) const {
  const tables::ThirdPartyBots* bots = options_.thirdPartyBots;
  if (bots == nullptr || bots->Loaded()) return false;
  const tables::AddressTable* servers = options_.networkServers;
  return servers == nullptr || !servers->contains(game.remoteAddr.ToString());
}

std::optional<Record> Host::addGame(const RawGame& raw, size_t& held) {
  std::uint32_t uid;
  {
    MutexLock lock(tableMu_);
    uid = table_.NextUid();
  }
  DecodeResult result = Rejected{};
  try {
    result = DecodeRecord(raw, uid, joinListener_.Port(), war3Version_);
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
  game->time = options_.clock->Now();
  game->keepHostCounter = !raw.isTolvaLink;
  if (raw.isTolvaLink && mayBeUnknownBot(*game)) {
    ++held;  // it would carry the session key to whoever hosts it
    return std::nullopt;
  }
  if (raw.isTolvaLink) {
    const tables::ThirdPartyBots* bots = options_.thirdPartyBots;
    game->useSessionKey =
        bots == nullptr || bots->GetThirdPartyBot(game->remoteAddr.ToString()).empty();
  }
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
  std::vector<Record> kept;
  kept.reserve(rawGames.size());
  std::unordered_set<std::string_view> names;
  names.reserve(rawGames.size());
  // Games of the text list carry the account's session key unless their host is a third-party
  // bot: until the bot list is known, those whose host is not one of the network's own servers
  // wait for it.
  size_t held = 0;
  for (const RawGame& raw : rawGames) {
    auto record = addGame(raw, held);
    if (record && names.insert((*record)->gamename).second) kept.push_back(std::move(*record));
  }
  waitingForBots_ = held;
  if (held > 0 && waitingLog_.Count(options_.clock->Now())) {
    Log("[host] the third-party bot list has not loaded yet; {} games of unknown hosts wait for it",
        held);
  }
  // Both lists hand their games in every cycle: the count is worth a line when it changes.
  if (kept.size() != loggedGames_.exchange(kept.size())) Log("[host] got {} games", kept.size());
  if (kept.size() > service::kMaxAdvertisedGames) {
    Log("[host] only the first {} of {} games are advertised", service::kMaxAdvertisedGames,
        kept.size());
    kept.resize(service::kMaxAdvertisedGames);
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

void Host::Readvertise() {
  apply([](GameTable& table) { return table.Readvertise(); });
}

void Host::Withdraw() {
  apply([&](GameTable& table) { return table.Withdraw(options_.clock->Now()); });
}

void Host::apply(const std::function<Advertisement(GameTable& table)>& change) {
  MutexLock sending(sendMu_);
  Advertisement told;
  {
    MutexLock lock(tableMu_);
    told = change(table_);
    ++changes_;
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
