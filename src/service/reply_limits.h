// What an answer of the network's services may hold. A hostile or broken service can send
// anything: each answer is bounded by what it can really carry, and JSON is checked for its
// nesting before anything of it is built.
#pragma once

#include <cstddef>
#include <limits>
#include <nlohmann/json.hpp>
#include <string_view>

namespace quorvane::service {

// The game lists and the third-party bot list: a few hundred games take some 100 KiB.
inline constexpr size_t kMaxListBytes = 4u << 20;
// A game's slots fragment: a table of at most 24 slots.
inline constexpr size_t kMaxSlotsBytes = 256u << 10;
// Account replies, the version and the message of the day: a few short fields.
inline constexpr size_t kMaxReplyBytes = 64u << 10;
// No answer of the network nests deeper than 2; a parser must never recurse without end.
inline constexpr int kMaxJsonDepth = 32;
// Records taken from the game lists in one poll cycle, and games advertised at once: more than
// any LAN screen shows, and few enough to keep the broadcasts of a cycle small.
inline constexpr size_t kMaxRecordsPerCycle = 1000;
inline constexpr size_t kMaxAdvertisedGames = 500;

// True when no array or object in `text` opens deeper than `maxDepth` (strings skipped).
bool NestingWithin(std::string_view text, int maxDepth = kMaxJsonDepth);

struct BoundedJson {
  nlohmann::json value;  // discarded when invalid or nested too deep
  size_t dropped = 0;    // elements of the top-level array past the limit
};

// Parses `text` when it nests no deeper than kMaxJsonDepth. Elements of a top-level array past
// `maxElements` are dropped as they are read, so that a long list costs no more memory than a
// list of `maxElements`.
BoundedJson ParseBoundedJson(std::string_view text,
                             size_t maxElements = std::numeric_limits<size_t>::max());

}  // namespace quorvane::service
