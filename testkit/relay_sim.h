// A deterministic simulator of one relayed game: the relay's state machine between a simulated
// local game and a simulated GProxy++ host, over simulated links that split and join the byte
// streams in any way, cut at any byte, lose what is in flight either way, go silent, or refuse
// new connections; and over a route that drops every packet for a while and then comes back
// (a partition: no reset, no end of stream, connects unanswered). The kernel's dead-link limit
// is modelled as the kernel has it: a link whose path is gone is declared dead that long after
// it went silent, whatever the host sends; a quiet host (a lobby, a slow loader, a lag screen:
// a ping every 5 s and nothing else) keeps a live link. A schedule is a seed and a few rules;
// running it twice gives the same game.
//
// Checked on every schedule: every frame reaches the other side exactly once and in order (the
// host compares each frame of the player with what the local game sent, the local game each
// frame of the host with what the host sent); nothing is ever resent that the host already had;
// the relay's buffers stay within their caps; no reconnection starts after the local game has
// left; every protection event reaches the local game as a chat line; a live link is never
// taken for a dead one; while the host is unreachable an attempt starts at least every
// attemptSpacing; and, when the relay did not end the game itself, everything sent either way
// has arrived by the end.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quorvane::relay::sim {

struct HostRules {
  bool countsJoin = true;  // counts the join among the frames it received (GHost++); Aura not
  // Reads everything that has arrived before it answers the offer (it answers after the batch),
  // rather than answering as soon as it reads the offer.
  bool answersAfterBatch = false;
  bool grants = true;  // answers the offer at all
  std::uint8_t emptyActions = 2;
  bool refuses = false;  // refuses every reconnection (GPS_REJECT)
  int ackEvery = 3;      // acknowledges every n-th frame of the player
};

// How the bytes in flight are handed to their reader.
enum class Chunking { kRandom, kBytes, kFrames, kAll };

// A cut planned at one byte of one direction's stream (counted over every link of the game):
// everything before that byte arrives, the link breaks there.
struct PlannedCut {
  bool toHost = true;  // the stream to the host (else the stream to the relay)
  size_t atByte = 0;
  bool silent = false;    // the link goes silent instead of breaking
  bool keepOther = true;  // what is in flight the other way still arrives
};

// The route to the host drops everything for `length`, starting once the host has sent
// `afterTurns` turns (then the host waits, as its lag screen does, and only pings). Without
// `routeDown` only the host waits: another player's lag screen, or a slow loader at turn 0.
struct Partition {
  int afterTurns = 10;
  std::chrono::milliseconds length{5000};
  bool routeDown = true;
};

struct Schedule {
  std::uint64_t seed = 1;
  HostRules host;
  Chunking chunking = Chunking::kRandom;
  std::optional<PlannedCut> cut;
  std::optional<Partition> partition;
  bool randomEvents = true;  // cuts, silences, failed connects, leaves and a host that ends
  int localFrames = 24, hostTurns = 24;
  size_t maxBufferedBytes = 4096;
  bool trace = false;  // keep Outcome::trace (a run is the same with it: replay to see one)
};

struct Outcome {
  std::vector<std::string> violations;
  int cuts = 0, reconnections = 0;
  bool completed = false;  // the game ran to its end with everything delivered both ways
  // The local game left while the host was unreachable; and the host heard of it afterwards.
  bool leftDuringOutage = false, leaveReachedHost = false;
  std::string ending;                        // why the game ended
  size_t bytesToHost = 0, bytesToRelay = 0;  // handed over each way, over every link
  // For the planned partition: from its start to the relay noticing (none: it never did), and
  // from its end to the first of the host's frames reaching the local game afterwards.
  std::optional<std::chrono::milliseconds> noticedAfter, resumedAfter;
  std::vector<std::string> trace;  // what happened, in order (with Schedule::trace)
};

Outcome Run(const Schedule& schedule);

// A schedule with every rule drawn from the seed: random events, any host.
Schedule RandomSchedule(std::uint64_t seed);

// The schedule in a form that replays it (for a failure message).
std::string Describe(const Schedule& schedule);

}  // namespace quorvane::relay::sim
