// Opening a page in the user's browser elsewhere than on Windows: xdg-open, the desktop's own
// choice.
#include "platform/files.h"
#include "platform/log.h"
#include "platform/window.h"

namespace quorvane {

void OpenInBrowser(const std::string& address) {
  std::string opener = FindOnPath("xdg-open");
  // Never the address itself in the log: it carries the page's key.
  if (opener.empty()) {
    Log("[ui] the page could not be opened in a browser: xdg-open is not installed");
    return;
  }
  if (auto started = StartDetached(opener, {address}); !started) {
    Log("[ui] the page could not be opened in a browser: xdg-open did not start");
  }
}

}  // namespace quorvane
