// The bodies of the network's two game lists: one hex record a line, and a JSON array of hex
// texts. A body of another shape (a Wi-Fi login page, a maintenance notice, an error page sent
// with 200) is no list and fails, as a failed fetch does; a leading UTF-8 byte order mark is
// skipped.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "protocol/raw_game.h"

namespace quorvane::feeds {

using protocol::RawGame;

// The text list: blank lines skipped, surrounding blanks trimmed, each line decoded as far as it
// is hex. A body with lines of which none is wholly hex is no list.
Result<std::vector<RawGame>> ParseTolvaLinkGames(std::string_view body);
// The JSON list: an array of texts (a null element is an empty record); "null" is no games.
Result<std::vector<RawGame>> ParseHiveGames(std::string_view body);

// The words that say a body was of the wrong shape.
inline constexpr std::string_view kNotAList = "its answer was not a game list";

}  // namespace quorvane::feeds
