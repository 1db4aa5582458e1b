#include "page/request_screen.h"

#include <string>

namespace quorvane::page {

namespace {

bool OurNames(const RequestHead& head, int port) {
  std::string p = std::to_string(port);
  bool hostOk = head.host == "127.0.0.1:" + p || head.host == "localhost:" + p;
  bool originOk = head.origin.empty() || head.origin == "http://127.0.0.1:" + p ||
                  head.origin == "http://localhost:" + p;
  return hostOk && originOk;
}

// Browsers name where a request comes from; only the page itself or the user may ask. Opening
// the page itself in a tab of its own is how every link reaches it (the forwarding page of a
// second start among them): that is served from anywhere, as it holds no secret and cannot be
// framed; the API, and the page in a frame, are not.
bool FromAnotherSite(const RequestHead& head) {
  bool opensThePage = head.method == "GET" && head.path == "/" && head.fetchMode == "navigate" &&
                      head.fetchDest == "document";
  return head.site && *head.site != "same-origin" && *head.site != "none" && !opensThePage;
}

}  // namespace

Verdict ScreenRequest(const RequestHead& head, int port, std::optional<bool> routeActs,
                      const std::function<bool()>& keyed) {
  if (!OurNames(head, port)) return Verdict::kForeignName;
  if (FromAnotherSite(head)) return Verdict::kOtherSite;
  // Chunked bodies would be read whole before their size is checked.
  if (head.chunked) return Verdict::kChunked;
  if (!routeActs) return Verdict::kServe;
  if (!keyed()) return Verdict::kNoKey;
  if (*routeActs && head.method != "POST") return Verdict::kPostOnly;
  return Verdict::kServe;
}

}  // namespace quorvane::page
