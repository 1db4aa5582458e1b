/*
 * Turns the first frame of the local game into a plan or a refusal, by checks that each end the
 * work when they fail. The frame's type is looked at first, then the host counter in it picks the
 * game's record through the lookup in the facts, and RewriteJoin makes the frame fit for that
 * game's host. The address to connect to comes from the same record, passed through the rewrite
 * table if there is one.
 */
#include "session/join_plan.h"

#include <fmt/format.h>

#include "protocol/frame.h"
#include "protocol/w3gs_messages.h"

namespace quorvane::session {

namespace {

const char* const kUnreadable = "Warcraft III sent a join Quorvane could not read.";

}  // namespace

std::variant<JoinPlan, JoinRefused> PlanJoin(const Bytes& frame, const JoinFacts& facts,
                                             size_t maxGames) {
  if (frame.size() < 2 || frame[0] != protocol::kW3gs || frame[1] != protocol::w3gs::kReqJoin) {
    // The zeros stand in for bytes a short frame does not have, so an empty one is logged as 0x00
    // 0x00 and nothing is read past its end.
    return JoinRefused{fmt::format("[conn] error: first packet is not a REQJOIN ({:#04x} {:#04x})",
                                   frame.empty() ? 0 : frame[0], frame.size() < 2 ? 0 : frame[1]),
                       "Warcraft III sent no join."};
  }
  auto requested = RequestedGame(frame);
  if (!requested) return JoinRefused{"[conn] error: bad REQJOIN packet", kUnreadable};
  auto record = facts.game(*requested);
  if (!record) {
    // The one refusal that sets tellGame.
    return JoinRefused{fmt::format("[conn] error: invalid game {} requested", *requested),
                       "The game is no longer listed.", true};
  }
  if (!facts.takeSeat()) {
    return JoinRefused{"", fmt::format("Quorvane relays at most {} games at once.", maxGames)};
  }
  auto result = RewriteJoin(frame, *record, facts.username, facts.sessionKey);
  if (auto* bad = std::get_if<BadJoin>(&result)) return JoinRefused{bad->reason, kUnreadable};
  JoinPlan plan{.join = std::move(std::get<RewrittenJoin>(result)), .game = record};
  plan.log.push_back(plan.join.keptHostCounter
                         ? fmt::format("[conn] using hostcounter={}", record->hostCounter)
                         : "[conn] using default host counter");
  if (record->useSessionKey)
    plan.log.push_back("[conn] using the account's session key as entry key");
  // Stands in when the facts bring no table; static, so it is built once.
  static const tables::AddressTable kNoRewrites;
  plan.remote = lan::Remote(*record, facts.ipRewrite ? *facts.ipRewrite : kNoRewrites);
  plan.log.push_back(
      fmt::format("[conn] user requesting {}, local username={}, connecting to {}:{}", *requested,
                  plan.join.localName, plan.remote.address.ToString(), plan.remote.port));
  return plan;
}

}  // namespace quorvane::session
