// The game lists' bodies.
#include "feeds/list_bodies.h"

#include "base/hex.h"
#include "base/log.h"
#include "base/text.h"
#include "json/json_reader.h"
#include "service/reply_limits.h"

namespace quorvane::feeds {

using json::JsonReader;
namespace {

// An empty line would pass too, so the caller tests only non-blank ones. An odd count of digits
// also passes: "ab0" is wholly hex.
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
    // The last line has no newline after it. Without this exit nl + 1 would wrap to 0 and the same
    // line would be read again.
    if (nl == std::string_view::npos) break;
    body.remove_prefix(nl + 1);
  }
  // One wholly hex line vouches for the whole body: "<p>" and then "0a0b" give two records, the
  // first empty. An empty or blank body has no records and passes as an empty list.
  if (!games.empty() && !anyRecord) return Fail(std::string(kNotAList) + " (no line of hex)");
  return games;
}

Result<std::vector<RawGame>> ParseHiveGames(std::string_view text) {
  JsonReader r(text);
  std::vector<RawGame> games;
  bool shaped = true;  // an array of texts and nulls, as far as it was read
  size_t dropped = 0;
  std::string item;
  if (r.Peek() == JsonReader::Kind::kNull) {
    r.Null();  // "null" decodes to no games
  } else if (r.Peek() != JsonReader::Kind::kArray) {
    shaped = false;
    r.Skip();
  } else if (r.BeginArray()) {
    while (r.NextElement()) {
      if (games.size() == service::kMaxRecordsPerCycle) {
        ++dropped;
        // Skipped one by one rather than broken off, so that the count is whole and the reader
        // still gets to the end that Finished() asks about.
        r.Skip();
      } else if (r.Peek() == JsonReader::Kind::kString && r.String(item)) {
        games.push_back(RawGame{DecodeHexLenient(item), false});
      } else if (r.Peek() == JsonReader::Kind::kNull && r.Null()) {
        // A null element decodes to an empty text, as a string field left unset would.
        games.push_back(RawGame{protocol::Bytes{}, false});
      } else {
        shaped = false;
        r.Skip();
      }
    }
  }
  if (dropped > 0) {
    Log("[poller] the JSON game list holds {} records more than {}; they are dropped", dropped,
        service::kMaxRecordsPerCycle);
  }
  // Asked before the shape, because a text that breaks off inside a string clears `shaped` as
  // well; the syntax is then the failure named.
  if (!r.Finished()) return Fail(std::string(kNotAList) + " (invalid or too deeply nested JSON)");
  if (!shaped) return Fail(std::string(kNotAList) + " (not an array of strings)");
  return games;
}

}  // namespace quorvane::feeds
