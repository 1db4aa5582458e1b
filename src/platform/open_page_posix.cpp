// Opening the page in the user's browser elsewhere than on Windows: xdg-open, the desktop's own
// choice, on the forwarding page (never on the address, which carries the page's key).
#include "platform/files.h"
#include "platform/launch_page.h"
#include "platform/log.h"
#include "platform/window.h"

namespace quorvane {

void OpenInBrowser(const std::string& address) {
  std::string opener = FindOnPath("xdg-open");
  if (opener.empty()) {
    Log("[ui] the page could not be opened in a browser: xdg-open is not installed");
    return;
  }
  auto page = WriteForwardingPage(address);
  if (!page) {
    Log("[ui] the page could not be opened in a browser: {}", page.error().message);
    return;
  }
  if (auto started = StartDetached(opener, {*page}); !started) {
    Log("[ui] the page could not be opened in a browser: xdg-open did not start");
  }
}

}  // namespace quorvane
