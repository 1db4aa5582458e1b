// Bounded reading of the network's answers.
#include "service/reply_limits.h"

namespace quorvane::service {

bool NestingWithin(std::string_view text, int maxDepth) {
  int depth = 0;
  bool inString = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (inString) {
      if (c == '\\') {
        ++i;  // whatever is escaped cannot end the string
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > maxDepth) return false;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return true;
}

BoundedJson ParseBoundedJson(std::string_view text, size_t maxElements) {
  BoundedJson result;
  if (!NestingWithin(text)) {
    result.value = nlohmann::json(nlohmann::json::value_t::discarded);
    return result;
  }
  bool topIsArray = false;
  size_t kept = 0;
  auto keep = [&](int depth, nlohmann::json::parse_event_t event, nlohmann::json&) {
    using Event = nlohmann::json::parse_event_t;
    if (depth == 0 && event == Event::array_start) topIsArray = true;
    // An element of the top-level array is complete at depth 1 (a scalar, or the end of an
    // object or array that it is).
    bool elementDone =
        event == Event::value || event == Event::object_end || event == Event::array_end;
    if (!topIsArray || depth != 1 || !elementDone) return true;
    if (kept < maxElements) {
      ++kept;
      return true;
    }
    ++result.dropped;
    return false;
  };
  result.value = nlohmann::json::parse(text, keep, false);
  return result;
}

}  // namespace quorvane::service
