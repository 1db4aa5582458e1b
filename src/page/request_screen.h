// What the page server lets through, decided from a request's head alone before any body is
// read: only this server's own names, the page itself or the user (never another site), no
// chunked bodies, the launch key on every API route, POST for routes that act.
#pragma once

#include <functional>
#include <optional>
#include <string_view>

namespace quorvane::page {

struct RequestHead {
  std::string_view method, path;
  std::string_view host, origin;         // empty when absent
  std::optional<std::string_view> site;  // Sec-Fetch-Site, when the browser sent it
  std::string_view fetchMode, fetchDest;
  bool chunked = false;  // a Transfer-Encoding is named
};

enum class Verdict {
  kServe,
  kForeignName,  // Host or Origin is not this server's: 403
  kOtherSite,    // a browser says another site asks: 403, counted among the refusals
  kChunked,      // 411
  kNoKey,        // an API route without the launch key or a proof of it: 403, counted
  kPostOnly,     // a route that acts, asked by another method: 405
};

// `port`: this server's. `routeActs`: the API route the path names acts (none: not an API
// route, a page file). `keyed` is asked only for an API route that passed every other check
// (a proof is taken once, so it is asked at most once).
Verdict ScreenRequest(const RequestHead& head, int port, std::optional<bool> routeActs,
                      const std::function<bool()>& keyed);

}  // namespace quorvane::page
