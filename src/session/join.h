// The join rewrite: the local client's W3GS_REQJOIN made fit for the real game host (host
// counter, entry key or session key, account name).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>

#include "lan/game_info.h"

namespace quorvane::session {

using protocol::Bytes;

struct RewrittenJoin {
  Bytes frame;
  std::string sentName;          // the name in the rewritten join
  std::string localName;         // the name as the local client sent it
  bool keptHostCounter = false;  // the game's own host counter was sent
  bool shouldSpoofcheck = false;
  bool disableGproxy = false;
};

struct BadJoin {
  std::string reason;  // the whole log line
};

// The requested host counter (the advertised UID); none when the frame is too short for it.
std::optional<std::uint32_t> RequestedGame(std::span<const std::uint8_t> frame);

// Rewrites a REQJOIN for `game`; the frame must be a REQJOIN with a name field.
std::variant<RewrittenJoin, BadJoin> RewriteJoin(std::span<const std::uint8_t> frame,
                                                 const lan::GameInfo& game,
                                                 const std::string& username,
                                                 std::int64_t sessionKey);

}  // namespace quorvane::session
