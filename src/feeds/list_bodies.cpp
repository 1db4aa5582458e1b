// The game lists' bodies.
#include "feeds/list_bodies.h"

#include "base/hex.h"
#include "base/log.h"
#include "base/text.h"
#include "service/reply_limits.h"

namespace quorvane::feeds {
namespace {

std::string_view WithoutByteOrderMark(std::string_view body) {
  constexpr std::string_view kMark = "\xEF\xBB\xBF";
  if (body.starts_with(kMark)) body.remove_prefix(kMark.size());
  return body;
}

bool WhollyHex(std::string_view line) {
  return line.find_first_not_of("0123456789abcdefABCDEF") == std::string_view::npos;
}

}  // namespace

Result<std::vector<RawGame>> ParseTolvaLinkGames(std::string_view body) {
  body = WithoutByteOrderMark(body);
  std::vector<RawGame> games;
  bool anyRecord = false;
  while (true) {
    size_t nl = body.find('\n');
    std::string_view line = TrimSpace(body.substr(0, nl));
    if (!line.empty()) {
      if (games.size() == service::kMaxRecordsPerCycle) {
        Log("[poller] the text game list holds more than {} records; the rest are dropped",
            service::kMaxRecordsPerCycle);
        break;
      }
      anyRecord = anyRecord || WhollyHex(line);
      games.push_back(RawGame{DecodeHexLenient(line), true});
    }
    if (nl == std::string_view::npos) break;
    body.remove_prefix(nl + 1);
  }
  if (!games.empty() && !anyRecord) return Fail(std::string(kNotAList) + " (no line of hex)");
  return games;
}

Result<std::vector<RawGame>> ParseHiveGames(std::string_view text) {
  std::string body(WithoutByteOrderMark(text));
  auto [json, dropped] = service::ParseBoundedJson(body, service::kMaxRecordsPerCycle);
  if (dropped > 0) {
    Log("[poller] the JSON game list holds {} records more than {}; they are dropped", dropped,
        service::kMaxRecordsPerCycle);
  }
  if (json.is_null()) return std::vector<RawGame>{};  // "null" decodes to no games
  bool valid = !json.is_discarded() && json.is_array();
  // A null element decodes to an empty text, as a string field left unset would.
  for (const auto& item : json) valid = valid && (item.is_string() || item.is_null());
  if (!valid) {
    return Fail(std::string(kNotAList) + (json.is_discarded()
                                              ? " (invalid or too deeply nested JSON)"
                                              : " (not an array of strings)"));
  }
  std::vector<RawGame> games;
  games.reserve(json.size());
  for (const auto& item : json) {
    games.push_back(RawGame{
        item.is_string() ? DecodeHexLenient(item.get_ref<const std::string&>()) : protocol::Bytes{},
        false});
  }
  return games;
}

}  // namespace quorvane::feeds
