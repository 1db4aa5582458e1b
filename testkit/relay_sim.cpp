// The simulated game: a local game, a GProxy++ host and the links between them, around the
// relay's state machine.
#include "testkit/relay_sim.h"

#include <fmt/format.h>

#include <algorithm>
#include <memory>

#include "protocol/frame.h"
#include "protocol/frame_assembler.h"
#include "protocol/frame_builder.h"
#include "protocol/gproxy_messages.h"
#include "protocol/w3gs_messages.h"
#include "relay/relay.h"

namespace quorvane::relay::sim {
namespace {

namespace gps = protocol::gps;
namespace w3gs = protocol::w3gs;
using protocol::Bytes;
using Time = Relay::Time;

constexpr Duration kReadDeadline = 15s;
constexpr Duration kConnectLimit = 3s;   // of one attempt, as the client has it
constexpr Duration kHostPingEvery = 5s;  // a quiet host's rhythm: lobby, loading, lag screen
constexpr Duration kSynRetransmit = 1s;  // the kernel sends a lost SYN again after this
constexpr std::uint8_t kPid = 3;
constexpr std::uint32_t kKey = 0xC0FFEE;
constexpr std::uint32_t kLocalLeaveReason = 7;
constexpr std::uint32_t kHostLagMs = 1234;  // the host's own lag notices; the relay's say 60000

// splitmix64: the same seed gives the same game on every machine.
class Rng {
 public:
  explicit Rng(std::uint64_t seed) : state_(seed) {}
  std::uint64_t Next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  size_t Below(size_t n) { return n == 0 ? 0 : static_cast<size_t>(Next() % n); }
  bool Chance(size_t perMille) { return Below(1000) < perMille; }

 private:
  std::uint64_t state_;
};

struct Link {
  Bytes toHost, toRelay;  // in flight
  protocol::FrameAssembler hostIn;
  bool greeted = false;      // the host has read the link's first frame
  bool broken = false;       // reset: nothing more moves
  bool silent = false;       // half-open: nothing moves and nobody is told
  bool relayDone = false;    // the relay closed its end
  bool hostDone = false;     // the host closed its end
  Time lastHeard{};          // when the relay last read from it
  bool partitioned = false;  // silent because the route is down; it comes back with the route
  Time silentSince{};
  std::optional<Duration> deadLinkLimit;  // the kernel's, as the relay set it
};
using LinkPtr = std::shared_ptr<Link>;

Bytes Finish(protocol::FrameBuilder&& b) { return b.Finish().value(); }
Bytes Finish(protocol::FrameBuilder& b) { return b.Finish().value(); }

Bytes Payload(Rng& rng, size_t most) {
  Bytes p(rng.Below(most + 1));
  for (auto& b : p) b = static_cast<std::uint8_t>(rng.Next());
  return p;
}

size_t FirstFrameSize(const Bytes& bytes) {
  size_t length = bytes.size() >= 4 ? protocol::FrameLength(bytes) : 0;
  return length >= 4 ? std::min(length, bytes.size()) : bytes.size();
}

bool Has(const std::string& text, std::string_view needle) {
  return text.find(needle) != std::string::npos;
}

// Each protection event the relay logs, with the chat line the local game must see for it.
constexpr std::pair<std::string_view, std::string_view> kToldEvents[] = {
    {"gproxy handshake complete", "Disconnect protection ready"},
    {"did not answer the gproxy++ offer", "Disconnect protection is off"},
    {"attempting gproxy++ reconnection", "Attempting GProxy++ reconnection"},
    {"refused the reconnection", "refused the GProxy++ reconnection"},
    {"disconnect protection gave up", "Disconnect protection gave up"},
    {"the drop cannot be mended", "cannot mend this drop"},
};

RelayLimits Limits(const Schedule& s) {
  RelayLimits limits;
  limits.maxBufferedBytes = s.maxBufferedBytes;
  return limits;
}

class World {
 public:
  explicit World(const Schedule& s)
      : s_(s), rng_(s.seed), relay_(Limits(s)), now_(Time{} + std::chrono::hours(1)) {}

  Outcome Run();

 private:
  // The relay's side.
  void apply();
  void checkActions(const RelayActions& a);
  void startConnects(const RelayActions& a);
  void resolveConnect(size_t i);
  std::optional<Time> nextEvent(Time until);
  void advance(Duration d);
  void tick();
  void kernelGivesUp(const LinkPtr& link);
  void startPartition(Duration length);
  void heal();
  // The links.
  LinkPtr newLink();
  bool deliverToHost(const LinkPtr& link, size_t most);
  bool deliverToRelay(size_t most);
  size_t chunk(const Bytes& inFlight);
  size_t allowedBeforeCut(bool toHost, size_t n);
  void cut(LinkPtr link, bool keepToHost, bool keepToRelay);  // by value: it may be a member
  void afterDelivery(bool toHost, const LinkPtr& link);
  // The local game.
  void localSend();
  void localLeave();
  void localReceive(const Bytes& bytes);
  // The host.
  void hostRead(const LinkPtr& link, std::span<const std::uint8_t> bytes);
  bool hostGreet(const LinkPtr& link, const Bytes& frame);
  void hostPlayerFrame(const Bytes& frame);
  void hostAnswerInit();
  void hostSend(Bytes frame);
  void hostSendGps(const Bytes& frame);
  void hostPing();
  void hostAct();
  void hostEnd();
  std::uint32_t hostCount() const;
  // The schedule.
  void randomStep();
  void orderedRound(int round);
  bool drain();
  void drainLive();
  void forgetDeadLinks();
  void finish();
  bool failed() const { return !out_.violations.empty(); }
  template <typename... Args>
  void violation(fmt::format_string<Args...> format, Args&&... args) {
    if (out_.violations.size() < 5) {
      out_.violations.push_back(fmt::format(format, std::forward<Args>(args)...));
    }
  }
  template <typename... Args>
  void trace(fmt::format_string<Args...> format, Args&&... args) {
    if (!s_.trace) return;
    auto t = std::chrono::duration_cast<Duration>(now_.time_since_epoch()).count() - 3'600'000;
    out_.trace.push_back(fmt::format("{:>8} ", t) +
                         fmt::format(format, std::forward<Args>(args)...));
  }

  const Schedule s_;
  Rng rng_;
  Relay relay_;
  Time now_;
  Outcome out_;
  std::vector<LinkPtr> links_;
  LinkPtr relayLink_;  // the relay's current link
  bool relayClosed_ = false;
  std::optional<PlannedCut> plannedCut_ = s_.cut;
  size_t deliveredToHost_ = 0, deliveredToRelay_ = 0;
  int cutsLeft_ = 3;
  int failuresLeft_ = 0;  // connects that fail before one succeeds
  int lastReconnections_ = 0;
  bool leftWhileDown_ = false;          // the local game left while the host was unreachable
  bool reconnectedAfterLeave_ = false;  // and the route came back in time
  int cutsAtLeave_ = 0;
  bool heardLeave_ = false;  // the relay says the host acknowledged the leave

  // Attempts under way, and the route.
  struct PendingConnect {
    int id;
    Time at;  // when it connects or fails
    bool succeeds;
  };
  std::vector<PendingConnect> connects_;
  std::optional<Time> lastAttemptStart_;  // in this outage
  std::optional<Time> partitionUntil_;
  std::optional<Time> partitionFrom_;  // the planned one's start...
  std::optional<Time> healedAt_;       // ...and end, until the game resumes
  bool partitionDone_ = false;
  std::optional<Time> quietUntil_;  // the host sends nothing but pings until then
  int partitionsLeft_ = 2;

  // The local game.
  Bytes join_;
  std::vector<Bytes> localSent_;
  bool localLeft_ = false;
  protocol::FrameAssembler localIn_;
  size_t localGot_ = 0;  // host frames received, in order

  // The host.
  LinkPtr hostLink_;
  std::vector<Bytes> hostSent_;    // W3GS frames to the player, for resends
  std::int64_t hostReceived_ = 0;  // W3GS frames from the player, the join included
  size_t playerNext_ = 0;          // the next of the local game's frames the host expects
  bool playerLeft_ = false;
  bool protected_ = false;
  bool started_ = false;
  bool hostEnded_ = false;
  Time lastHostSend_{};
  int turnsSent_ = 0;
  int hostSteps_ = 0;
};

// --- the relay's side -------------------------------------------------------------------------

void World::apply() {
  RelayActions a = relay_.TakeActions();
  for (const auto& line : a.log) trace("relay: {}", line);
  if (!a.toHost.empty()) trace("relay → host {} bytes", a.toHost.size());
  if (a.dropHostLink) trace("relay drops its link");
  checkActions(a);
  if (a.deadLinkLimit && relayLink_) relayLink_->deadLinkLimit = a.deadLinkLimit;
  startConnects(a);
  if (!a.toHost.empty()) {
    if (!relayLink_) {
      violation("bytes for the host while the relay has no link");
    } else if (!relayLink_->broken) {
      protocol::Append(relayLink_->toHost, a.toHost);
    }
  }
  protocol::Append(a.toLocal, a.toLocalLent);  // the host's piece is still there, as lent
  if (!a.toLocal.empty() && !localLeft_) localReceive(a.toLocal);
  if ((a.dropHostLink || a.close) && relayLink_) {
    relayLink_->relayDone = true;
    relayLink_.reset();
  }
  if (a.sampleRoundTrip && relayLink_) relay_.OnRoundTrip(20ms, now_);
  if (a.close && !relayClosed_) {
    relayClosed_ = true;
    out_.ending = a.log.empty() ? "closed" : a.log.back();
  }
  auto c = relay_.Counters(now_);
  if (c.bufferedBytes > s_.maxBufferedBytes || c.heldBytes > s_.maxBufferedBytes) {
    violation("buffers past their cap: {} kept, {} held", c.bufferedBytes, c.heldBytes);
  }
  // The player's frames wait for the offer's answer no longer than its limit, to the
  // millisecond, and that limit is never past the longest.
  if (c.heldBytes > 0 && c.holdUntil && now_ > *c.holdUntil + 1ms) {
    violation("frames held {} ms past the offer's limit",
              std::chrono::duration_cast<std::chrono::milliseconds>(now_ - *c.holdUntil).count());
  }
  if (c.state == "leaving" && !leftWhileDown_) {
    leftWhileDown_ = true;
    cutsAtLeave_ = out_.cuts;
  }
  for (const auto& line : a.log) heardLeave_ = heardLeave_ || Has(line, "the host has heard");
}

void World::checkActions(const RelayActions& a) {
  std::vector<std::string> chats;
  protocol::FrameAssembler frames;
  for (const Bytes& f : protocol::CutCopies(frames, a.toLocal)) {
    if (w3gs::IsW3gs(f, w3gs::kChatFromHost)) chats.emplace_back(f.begin(), f.end());
  }
  for (auto [logged, told] : kToldEvents) {
    auto events = std::count_if(a.log.begin(), a.log.end(),
                                [&](const std::string& l) { return Has(l, logged); });
    auto lines =
        std::count_if(chats.begin(), chats.end(), [&](const auto& c) { return Has(c, told); });
    if (events != lines) violation("{} \"{}\" events but {} chat lines", events, logged, lines);
  }
  int reconnections = relay_.Counters(now_).reconnections;
  auto told = std::count_if(chats.begin(), chats.end(),
                            [](const auto& c) { return Has(c, "GProxy++ reconnected"); });
  // A player who left is not there to be told.
  if (!localLeft_ && told != reconnections - lastReconnections_) {
    violation("a reconnection without its line");
  }
  if (localLeft_ && reconnections > lastReconnections_) reconnectedAfterLeave_ = true;
  out_.reconnections = lastReconnections_ = reconnections;
}

// The relay starts attempts: each connects once the route lets its SYN through, or fails at its
// limit. While the host is unreachable, one starts at least every attemptSpacing.
void World::startConnects(const RelayActions& a) {
  for (int id : a.connect) {
    if (localLeft_ && relay_.Counters(now_).state != "leaving") {
      violation("a reconnection started after the local game left");
    }
    if (lastAttemptStart_ && connects_.size() < kMaxAttemptsInFlight &&
        now_ - *lastAttemptStart_ > RelayLimits{}.attemptSpacing + 1ms) {
      violation(
          "{} ms between two attempts while the host is unreachable",
          std::chrono::duration_cast<std::chrono::milliseconds>(now_ - *lastAttemptStart_).count());
    }
    lastAttemptStart_ = now_;
    PendingConnect c{id, now_ + kConnectLimit, false};
    if (hostEnded_ || failuresLeft_ > 0) {
      --failuresLeft_;
      c.at = now_;  // refused at once
    } else if (!partitionUntil_) {
      c = {id, now_ + Duration(rng_.Below(30)), true};
    } else if (*partitionUntil_ <= now_ + kSynRetransmit) {
      c = {id, now_ + kSynRetransmit, true};  // the SYN sent again finds the route back
    }
    trace("attempt {} starts", id);
    connects_.push_back(c);
  }
}

void World::resolveConnect(size_t i) {
  PendingConnect c = connects_[i];
  connects_.erase(connects_.begin() + static_cast<std::ptrdiff_t>(i));
  if (!c.succeeds) {
    relay_.OnConnectFailed(c.id, Error{ErrorCode::kTimeout, "i/o timeout"}, now_);
    apply();
    return;
  }
  if (!relay_.OnHostLinkUp(c.id, now_)) {
    trace("attempt {} connected, not needed", c.id);  // closed before anything is sent on it
    apply();
    return;
  }
  LinkPtr link = newLink();
  trace("attempt {} connected", c.id);
  relayLink_ = link;
  lastAttemptStart_.reset();  // no attempts while the handshake is under way
  apply();
}

// The next moment something happens by itself: a deadline of the relay, an attempt's end, a
// silent link's end (the kernel's limit, else the read deadline), the route's return, a quiet
// host's ping.
std::optional<Time> World::nextEvent(Time until) {
  std::optional<Time> next;
  auto consider = [&](std::optional<Time> at) {
    if (at && *at <= until && (!next || *at < *next)) next = std::max(*at, now_);
  };
  consider(relay_.NextDeadline());
  for (const auto& c : connects_) consider(c.at);
  if (relayLink_ && !relayLink_->broken) {
    consider(relayLink_->lastHeard + kReadDeadline);
    if (relayLink_->silent && relayLink_->deadLinkLimit) {
      consider(relayLink_->silentSince + *relayLink_->deadLinkLimit);
    }
  }
  consider(partitionUntil_);
  if (hostLink_ && hostReceived_ > 0 && !hostEnded_) consider(lastHostSend_ + kHostPingEvery);
  return next;
}

// Time passes as the real driver lets it: the relay is given the time exactly at each of its
// deadlines, each attempt ends at its time, and a silent link breaks at the kernel's limit (or
// the read deadline).
void World::advance(Duration d) {
  const Time until = now_ + d;
  while (!relayClosed_ && !failed()) {
    auto next = nextEvent(until);
    if (!next) break;
    now_ = *next;
    if (partitionUntil_ && *partitionUntil_ <= now_) heal();
    if (auto due = relay_.NextDeadline(); due && *due <= now_) tick();
    for (size_t i = 0; i < connects_.size();) {
      if (connects_[i].at <= now_) {
        resolveConnect(i);
      } else {
        ++i;
      }
    }
    if (hostLink_ && hostReceived_ > 0 && !hostEnded_ && now_ - lastHostSend_ >= kHostPingEvery) {
      hostPing();
    }
    LinkPtr link = relayLink_;
    if (link && !link->broken && link->silent && link->deadLinkLimit &&
        now_ - link->silentSince >= *link->deadLinkLimit) {
      kernelGivesUp(link);
    } else if (link && !link->broken && now_ - link->lastHeard >= kReadDeadline) {
      // A reader would have read what is there; a live link brings the host's pings.
      while (!link->silent && !link->toRelay.empty() && deliverToRelay(SIZE_MAX)) {
      }
      if (relayLink_ == link && now_ - link->lastHeard >= kReadDeadline) {
        if (!link->silent && !link->hostDone && hostReceived_ > 0 && !hostEnded_) {
          violation(
              "a live link, quiet {} s, was taken for a dead one",
              std::chrono::duration_cast<std::chrono::seconds>(now_ - link->lastHeard).count());
        }
        relay_.OnHostLost(Error{ErrorCode::kTimeout, "read: i/o timeout"}, now_);
        apply();
      }
    }
    if (now_ >= until) break;
  }
  now_ = std::max(now_, until);
}

// The relay's deadline has come: it decides, and the deadline moves on.
void World::tick() {
  relay_.OnTick(now_);
  apply();
  if (auto next = relay_.NextDeadline(); next && *next <= now_) {
    violation("a deadline the relay was given stayed due ({} ms late)",
              std::chrono::duration_cast<std::chrono::milliseconds>(now_ - *next).count());
  }
}

// The kernel has had no acknowledgement for its limit: it resets the link and the reader sees
// it time out. Nothing queued on it is ever sent.
void World::kernelGivesUp(const LinkPtr& link) {
  trace("the kernel gives the silent link up");
  if (partitionFrom_ && !out_.noticedAfter) {
    out_.noticedAfter = std::chrono::duration_cast<Duration>(now_ - *partitionFrom_);
  }
  link->broken = true;
  link->toHost.clear();
  link->toRelay.clear();
  relay_.OnHostLost(Error{ErrorCode::kTimeout, "connection timed out"}, now_);
  apply();
}

// The route drops everything both ways: no reset, no end of stream, and connects go unanswered.
void World::startPartition(Duration length) {
  trace("the route goes down for {} ms", length.count());
  ++out_.cuts;
  partitionUntil_ = now_ + length;
  for (const auto& link : links_) {
    if (link->broken || link->silent) continue;
    link->silent = link->partitioned = true;
    link->silentSince = now_;
  }
}

void World::heal() {
  trace("the route is back");
  partitionUntil_.reset();
  if (partitionFrom_ && !healedAt_ && !out_.resumedAfter) healedAt_ = now_;
  for (const auto& link : links_) {
    if (!link->partitioned) continue;
    link->silent = link->partitioned = false;
  }
}

// --- the links ----------------------------------------------------------------------------------

LinkPtr World::newLink() {
  auto link = std::make_shared<Link>();
  link->lastHeard = now_;
  links_.push_back(link);
  return link;
}

size_t World::chunk(const Bytes& inFlight) {
  switch (s_.chunking) {
    case Chunking::kBytes:
      return 1;
    case Chunking::kFrames:
      return FirstFrameSize(inFlight);
    case Chunking::kAll:
      return inFlight.size();
    case Chunking::kRandom:
      break;
  }
  switch (rng_.Below(3)) {
    case 0:
      return inFlight.size();
    case 1:
      return 1 + rng_.Below(8);
    default:
      return 1 + rng_.Below(inFlight.size());
  }
}

// How much of `n` may go before a planned cut in this direction.
size_t World::allowedBeforeCut(bool toHost, size_t n) {
  if (!plannedCut_ || plannedCut_->toHost != toHost) return n;
  size_t done = toHost ? deliveredToHost_ : deliveredToRelay_;
  return std::min(n, plannedCut_->atByte - std::min(plannedCut_->atByte, done));
}

void World::afterDelivery(bool toHost, const LinkPtr& link) {
  if (!plannedCut_ || plannedCut_->toHost != toHost) return;
  size_t done = toHost ? deliveredToHost_ : deliveredToRelay_;
  if (done < plannedCut_->atByte) return;
  PlannedCut c = *plannedCut_;
  plannedCut_.reset();
  if (c.silent) {
    link->silent = true;
    link->silentSince = now_;
    ++out_.cuts;
    return;
  }
  cut(link, !toHost && c.keepOther, toHost && c.keepOther);
}

bool World::deliverToHost(const LinkPtr& link, size_t most) {
  if (link->broken || link->silent || link->toHost.empty()) return false;
  size_t n = allowedBeforeCut(true, std::min(most, link->toHost.size()));
  if (n > 0) {
    Bytes piece(link->toHost.begin(), link->toHost.begin() + static_cast<std::ptrdiff_t>(n));
    link->toHost.erase(link->toHost.begin(), link->toHost.begin() + static_cast<std::ptrdiff_t>(n));
    deliveredToHost_ += n;
    trace("host reads {} bytes", n);
    hostRead(link, piece);
  }
  afterDelivery(true, link);
  if (!link->broken && link->toHost.empty() && link->relayDone && link == hostLink_) {
    hostLink_.reset();  // the host reads the end of the stream: it waits for a reconnection
  }
  return n > 0;
}

bool World::deliverToRelay(size_t most) {
  LinkPtr link = relayLink_;
  if (!link || link->broken || link->silent) return false;
  if (link->toRelay.empty()) {
    if (!link->hostDone) return false;
    relay_.OnHostLost(Error{ErrorCode::kEndOfStream, "EOF"}, now_);
    apply();
    return true;
  }
  size_t n = allowedBeforeCut(false, std::min(most, link->toRelay.size()));
  if (n > 0) {
    Bytes piece(link->toRelay.begin(), link->toRelay.begin() + static_cast<std::ptrdiff_t>(n));
    link->toRelay.erase(link->toRelay.begin(),
                        link->toRelay.begin() + static_cast<std::ptrdiff_t>(n));
    deliveredToRelay_ += n;
    trace("relay reads {} bytes", n);
    link->lastHeard = now_;
    relay_.OnHostBytes(piece, now_, /*lend=*/true);  // taken at once, while the piece lives
    apply();
  }
  afterDelivery(false, link);
  return n > 0;
}

// A reset: what is in flight arrives only where kept, then nothing more moves either way.
// NOLINTNEXTLINE(performance-unnecessary-value-param): a copy, as the cut may reset its source
void World::cut(LinkPtr link, bool keepToHost, bool keepToRelay) {
  if (link->broken) return;
  trace("cut (keep to host {}, to relay {})", keepToHost, keepToRelay);
  ++out_.cuts;
  if (keepToHost) {
    while (deliverToHost(link, link->toHost.size())) {
    }
  }
  if (keepToRelay && link == relayLink_) {
    while (!link->toRelay.empty() && deliverToRelay(link->toRelay.size())) {
    }
  }
  link->broken = true;
  link->toHost.clear();
  link->toRelay.clear();
  if (link == hostLink_) hostLink_.reset();
  if (link == relayLink_) {
    relay_.OnHostLost(Error{ErrorCode::kOther, "connection reset by peer"}, now_);
    apply();
  }
}

// --- the local game ---------------------------------------------------------------------------

void World::localSend() {
  protocol::FrameBuilder b(protocol::kW3gs, w3gs::kOutgoingAction);
  b.Uint32(static_cast<std::uint32_t>(localSent_.size())).Append(Payload(rng_, 40));
  Bytes frame = Finish(b);
  trace("local sends frame {}", localSent_.size());
  localSent_.push_back(frame);
  // The frame reaches the relay in one read or in two.
  size_t split = rng_.Chance(300) ? rng_.Below(frame.size()) : frame.size();
  relay_.OnLocalBytes(std::span(frame).first(split), now_);
  relay_.OnLocalBytes(std::span(frame).subspan(split), now_);
  apply();
}

void World::localLeave() {
  if (localLeft_) return;
  trace("local leaves");
  Bytes leave = w3gs::LeaveGamePacket(kLocalLeaveReason);
  localSent_.push_back(leave);
  relay_.OnLocalBytes(leave, now_);
  apply();
  localLeft_ = true;
  relay_.OnLocalLost(Error{ErrorCode::kEndOfStream, "EOF"}, now_);
  apply();
}

void World::localReceive(const Bytes& bytes) {
  for (const Bytes& frame : protocol::CutCopies(localIn_, bytes)) {
    bool empty = std::equal(frame.begin(), frame.end(), protocol::kEmptyAction.begin(),
                            protocol::kEmptyAction.end());
    bool chat = w3gs::IsW3gs(frame, w3gs::kChatFromHost);
    bool relayLag = (w3gs::IsW3gs(frame, w3gs::kStopLag) &&
                     protocol::ReadUint32At(frame, 5) == w3gs::kLagTimeMs) ||
                    (w3gs::IsW3gs(frame, w3gs::kStartLag) &&
                     protocol::ReadUint32At(frame, 6) == w3gs::kLagTimeMs);
    if (empty || chat || relayLag) continue;  // the relay's own
    if (healedAt_ && !out_.resumedAfter) {
      out_.resumedAfter = std::chrono::duration_cast<Duration>(now_ - *healedAt_);
    }
    if (localGot_ >= hostSent_.size() || frame != hostSent_[localGot_]) {
      violation("host frame {} reached the local game {}", localGot_,
                localGot_ < hostSent_.size() ? "out of order or twice" : "but was never sent");
      return;
    }
    ++localGot_;
  }
}

// --- the host -----------------------------------------------------------------------------------

std::uint32_t World::hostCount() const {
  return static_cast<std::uint32_t>(hostReceived_ - (s_.host.countsJoin ? 0 : 1));
}

void World::hostRead(const LinkPtr& link, std::span<const std::uint8_t> bytes) {
  bool offered = false;
  for (const Bytes& f : protocol::CutCopies(link->hostIn, bytes)) {
    if (!link->greeted) {
      link->greeted = true;
      if (!hostGreet(link, f)) return;
      continue;
    }
    if (link != hostLink_) return;  // a link the host has left behind
    if (gps::Is<gps::Init>(f)) {
      if (!s_.host.grants) continue;
      if (s_.host.answersAfterBatch) {
        offered = true;
      } else {
        hostAnswerInit();
      }
    } else if (f.at(0) == protocol::kW3gs) {
      hostPlayerFrame(f);
    }  // the player's acknowledgements need nothing: the host keeps every frame it sent
  }
  if (offered) hostAnswerInit();
  if (link->hostIn.Broken()) violation("the stream to the host broke");
}

// The first frame of a link: the join on the first, GPS_RECONNECT on every later one.
bool World::hostGreet(const LinkPtr& link, const Bytes& frame) {
  if (hostReceived_ == 0) {
    if (frame != join_) violation("the first frame on the first link is not the join");
    hostReceived_ = 1;
    hostLink_ = link;
    protocol::FrameBuilder slots(protocol::kW3gs, w3gs::kSlotInfoJoin);
    slots.Uint16(4).Uint32(0x01020304).Byte(kPid).Append(Bytes(16, 0));
    hostSend(Finish(slots));
    return true;
  }
  auto r = gps::Decode<gps::Reconnect>(frame);
  if (!r) {
    violation("a new link began with something other than GPS_RECONNECT");
    return false;
  }
  if (s_.host.refuses || hostEnded_) {
    protocol::Append(link->toRelay, gps::Encode(gps::Reject{gps::kRejectNotFound}));
    link->hostDone = true;
    return false;
  }
  if (r->playerId != kPid || r->reconnectKey != kKey) violation("GPS_RECONNECT with wrong ids");
  if (r->received > hostSent_.size()) violation("the relay claims frames never sent");
  if (hostLink_) hostLink_->hostDone = true;
  hostLink_ = link;
  hostSendGps(gps::Encode(gps::ReconnectAnswer{hostCount()}));
  for (size_t i = std::min<size_t>(r->received, hostSent_.size()); i < hostSent_.size(); ++i) {
    protocol::Append(link->toRelay, hostSent_[i]);
  }
  return true;
}

void World::hostPlayerFrame(const Bytes& frame) {
  ++hostReceived_;
  if (playerLeft_) violation("a frame reached the host after the player left");
  if (frame == w3gs::LeaveGamePacket()) {
    playerLeft_ = true;  // the relay's own leave, for a game it ends
  } else if (playerNext_ >= localSent_.size() || frame != localSent_[playerNext_]) {
    violation("frame {} of the player reached the host {}", playerNext_,
              playerNext_ < localSent_.size() ? "out of order or twice" : "but was never sent");
  } else {
    ++playerNext_;
    if (w3gs::IsW3gs(frame, w3gs::kLeaveGame)) playerLeft_ = true;
  }
  if (protected_ && hostReceived_ % s_.host.ackEvery == 0) {
    hostSendGps(gps::Encode(gps::Ack{hostCount()}));
  }
}

void World::hostAnswerInit() {
  protected_ = true;
  hostSendGps(gps::Encode(gps::InitAnswer{6200, kPid, kKey, s_.host.emptyActions}));
  hostSendGps(gps::Encode(gps::Ack{hostCount()}));
}

void World::hostSend(Bytes frame) {
  trace("host sends frame {} ({:#04x})", hostSent_.size(), frame[1]);
  lastHostSend_ = now_;
  if (hostLink_ && !hostLink_->broken && !hostLink_->hostDone) {
    protocol::Append(hostLink_->toRelay, frame);
  }
  hostSent_.push_back(std::move(frame));
}

// A quiet host still pings: the only frame of a waiting lobby, a slow loader or a lag screen.
// What a live link brings is read at once.
void World::hostPing() {
  protocol::FrameBuilder ping(protocol::kW3gs, w3gs::kPingFromHost);
  hostSend(Finish(ping.Uint32(static_cast<std::uint32_t>(hostSent_.size()))));
  while (relayLink_ && relayLink_ == hostLink_ && !relayLink_->silent && !relayLink_->broken &&
         !relayLink_->toRelay.empty() && deliverToRelay(SIZE_MAX)) {
  }
}

void World::hostSendGps(const Bytes& frame) {
  trace("host sends gps {:#04x}", frame[1]);
  if (hostLink_ && !hostLink_->broken && !hostLink_->hostDone) {
    protocol::Append(hostLink_->toRelay, frame);
  }
}

// The host's game goes on: the countdown once the lobby is done, then one turn per step.
void World::hostAct() {
  if (hostEnded_ || hostReceived_ == 0 || turnsSent_ >= s_.hostTurns) return;
  if (partitionUntil_ || (quietUntil_ && now_ < *quietUntil_)) return;  // a lag screen
  if (s_.partition && !partitionDone_ && started_ && turnsSent_ >= s_.partition->afterTurns) {
    partitionDone_ = true;
    if (!s_.partition->routeDown) {
      quietUntil_ = now_ + s_.partition->length;
      return;
    }
    partitionFrom_ = now_;
    return startPartition(s_.partition->length);
  }
  ++hostSteps_;
  if (!started_) {
    if (!protected_ && s_.host.grants && hostSteps_ < 20) return;
    started_ = true;
    hostSend(Finish(protocol::FrameBuilder(protocol::kW3gs, w3gs::kCountdownStart)));
    hostSend(Finish(protocol::FrameBuilder(protocol::kW3gs, w3gs::kCountdownEnd)));
    return;
  }
  if (rng_.Chance(50)) {  // a lag notice of the host's own
    protocol::FrameBuilder lag(protocol::kW3gs, w3gs::kStartLag);
    hostSend(Finish(lag.Byte(1).Byte(5).Uint32(kHostLagMs)));
  }
  std::uint8_t id = rng_.Chance(100) ? w3gs::kIncomingAction2 : w3gs::kIncomingAction;
  protocol::FrameBuilder turn(protocol::kW3gs, id);
  turn.Uint16(100).Uint16(0).Uint32(static_cast<std::uint32_t>(turnsSent_++));
  hostSend(Finish(turn.Append(Payload(rng_, 24))));
}

void World::hostEnd() {
  trace("host ends the game");
  hostEnded_ = true;
  if (hostLink_) hostLink_->hostDone = true;
}

// --- the schedule -------------------------------------------------------------------------------

void World::randomStep() {
  size_t pick = rng_.Below(100);
  if (pick < 20) {
    if (!localLeft_ && localSent_.size() < static_cast<size_t>(s_.localFrames)) localSend();
  } else if (pick < 40) {
    hostAct();
  } else if (pick < 60) {
    for (const auto& link : links_) {
      if (deliverToHost(link, chunk(link->toHost))) break;
    }
  } else if (pick < 80) {
    if (relayLink_) deliverToRelay(chunk(relayLink_->toRelay));
  } else if (pick < 95) {
    advance(Duration(1 + rng_.Below(300)));
  } else if (pick < 97) {
    // Long silences and cuts mostly in the game, where protection is armed; some in the lobby.
    // Nobody sends anything for a long while; what is in flight on a live link arrives.
    bool inGame = turnsSent_ > 0;
    if (rng_.Chance(inGame ? 300 : 30)) {
      drainLive();
      advance(Duration(10'000 + rng_.Below(60'000)));
    }
  } else if (cutsLeft_ > 0 && hostLink_ && rng_.Chance(turnsSent_ > 0 ? 600 : 60)) {
    --cutsLeft_;
    failuresLeft_ = static_cast<int>(rng_.Below(4));
    if (rng_.Chance(300)) {
      trace("the link goes silent");
      hostLink_->silent = true;
      hostLink_->silentSince = now_;
      ++out_.cuts;
    } else if (partitionsLeft_ > 0 && !partitionUntil_ && rng_.Chance(400)) {
      --partitionsLeft_;
      startPartition(Duration(500 + rng_.Below(40'000)));
    } else {
      cut(hostLink_, rng_.Chance(500), rng_.Chance(500));
    }
  } else if (rng_.Chance(40)) {
    localLeave();
  } else if (rng_.Chance(20)) {
    hostEnd();
  }
}

// Without chance: the local game and the host each act in turn, and everything in flight is
// handed over in the schedule's chunks, so that a planned cut meets every byte in turn.
void World::orderedRound(int round) {
  if (!localLeft_ && round % 2 == 0 && localSent_.size() < static_cast<size_t>(s_.localFrames)) {
    localSend();
  }
  hostAct();
  for (const auto& link : std::vector<LinkPtr>(links_)) {
    while (deliverToHost(link, chunk(link->toHost))) {
    }
  }
  while (relayLink_ && deliverToRelay(chunk(relayLink_->toRelay))) {
  }
  advance(50ms);
}

// A link nothing can move on any more: broken, or closed by the relay with nothing left for the
// host and no longer the host's.
void World::forgetDeadLinks() {
  std::erase_if(links_, [this](const LinkPtr& link) {
    return link != relayLink_ && link != hostLink_ &&
           (link->broken || (link->relayDone && link->toHost.empty()));
  });
}

// Hands over everything in flight on the live links, letting no time pass.
void World::drainLive() {
  for (bool moved = true; moved && !failed();) {
    moved = false;
    for (const auto& link : std::vector<LinkPtr>(links_)) {
      while (deliverToHost(link, link->toHost.size())) moved = true;
    }
    while (relayLink_ && deliverToRelay(SIZE_MAX)) moved = true;
  }
}

// Hands over everything in flight and lets time pass until nothing more can happen.
bool World::drain() {
  for (int i = 0; i < 5000 && !failed(); ++i) {
    forgetDeadLinks();
    bool moved = false;
    for (const auto& link : std::vector<LinkPtr>(links_)) {
      while (deliverToHost(link, link->toHost.size())) moved = true;
    }
    while (relayLink_ && deliverToRelay(SIZE_MAX)) moved = true;
    if (moved) continue;
    if (relayClosed_) return true;  // nothing of the relay's can happen any more
    auto c = relay_.Counters(now_);
    if (c.reconnecting || !connects_.empty() || partitionUntil_ ||
        (relayLink_ && relayLink_->silent)) {
      advance(5s);  // an outage runs its course, event by event
    } else if (c.heldBytes > 0) {
      advance(1s);  // frames wait for the answer to the offer, or for its limit
    } else {
      return true;
    }
  }
  return false;
}

void World::finish() {
  while (!hostEnded_ && !failed() && hostReceived_ > 0 && turnsSent_ < s_.hostTurns &&
         !relayClosed_) {
    hostAct();
    drain();
  }
  drain();
  if (!relayClosed_ && !localLeft_ && !hostEnded_ && !failed()) {
    if (playerNext_ != localSent_.size() || localGot_ != hostSent_.size()) {
      violation(
          "the game ended with frames missing: the host has {} of {}, the local game {} of {}",
          playerNext_, localSent_.size(), localGot_, hostSent_.size());
    } else {
      out_.completed = true;
    }
  }
  int cuts = out_.cuts;
  localLeave();
  drain();
  if (out_.completed && out_.cuts == cuts && !playerLeft_) {
    violation("the host never heard that the player left");
  }
  advance(10min);  // nothing may start after the local game has left
  drain();
  if (!relayClosed_) violation("the game is still open after the local game left");
  // A player who left while the host was unreachable is not kept from the host: when the route
  // came back in time, the host heard of the leave.
  if (leftWhileDown_ && reconnectedAfterLeave_ && out_.cuts == cutsAtLeave_ && !playerLeft_ &&
      !hostEnded_) {
    violation("the route came back, but the host never heard that the player left");
  }
  if (heardLeave_ && !playerLeft_) violation("the relay says the host heard a leave it never got");
  out_.leftDuringOutage = leftWhileDown_;
  out_.leaveReachedHost = leftWhileDown_ && playerLeft_;
}

Outcome World::Run() {
  protocol::FrameBuilder join(protocol::kW3gs, w3gs::kReqJoin);
  join_ = Finish(join.Uint32(0x1234).Append(Bytes(16, 7)));
  relayLink_ = newLink();
  relay_.OnJoined(join_, true, false, now_);
  apply();
  for (int step = 0; step < 4000 && !failed() && !relayClosed_; ++step) {
    if (s_.randomEvents) {
      randomStep();
    } else {
      orderedRound(step);
    }
    if (localSent_.size() >= static_cast<size_t>(s_.localFrames) && turnsSent_ >= s_.hostTurns) {
      break;
    }
  }
  if (!failed()) finish();
  out_.bytesToHost = deliveredToHost_;
  out_.bytesToRelay = deliveredToRelay_;
  return out_;
}

}  // namespace

Outcome Run(const Schedule& schedule) { return World(schedule).Run(); }

Schedule RandomSchedule(std::uint64_t seed) {
  Rng rng(seed ^ 0x5EED);
  Schedule s;
  s.seed = seed;
  s.host.countsJoin = rng.Chance(500);
  s.host.answersAfterBatch = rng.Chance(500);
  s.host.grants = !rng.Chance(100);
  s.host.emptyActions = static_cast<std::uint8_t>(rng.Below(4));
  s.host.refuses = rng.Chance(70);
  s.host.ackEvery = 1 + static_cast<int>(rng.Below(4));
  s.maxBufferedBytes = 256 + rng.Below(4096);
  s.localFrames = 8 + static_cast<int>(rng.Below(40));
  s.hostTurns = 8 + static_cast<int>(rng.Below(40));
  return s;
}

std::string Describe(const Schedule& s) {
  std::string cut = "none";
  if (s.cut) {
    cut = fmt::format("{{toHost={} atByte={} silent={} keepOther={}}}", s.cut->toHost,
                      s.cut->atByte, s.cut->silent, s.cut->keepOther);
  }
  return fmt::format(
      "seed={} countsJoin={} answersAfterBatch={} grants={} emptyActions={} refuses={} "
      "ackEvery={} chunking={} cut={} randomEvents={} localFrames={} hostTurns={} "
      "maxBufferedBytes={}",
      s.seed, s.host.countsJoin, s.host.answersAfterBatch, s.host.grants, s.host.emptyActions,
      s.host.refuses, s.host.ackEvery, static_cast<int>(s.chunking), cut, s.randomEvents,
      s.localFrames, s.hostTurns, s.maxBufferedBytes);
}

}  // namespace quorvane::relay::sim
