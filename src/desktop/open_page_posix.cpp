// Opening the page in the user's browser elsewhere than on Windows: xdg-open, the desktop's own
// choice, on the forwarding page (never on the address, which carries the page's key).
#include <cstdlib>

#include "base/log.h"
#include "desktop/launch_page.h"
#include "desktop/window.h"
#include "files/files.h"

namespace quorvane {

bool OpenInBrowser(const std::string& address) {
  auto fail = [](std::string_view why) {
    Log("[ui] the page could not be opened in a browser: {}", why);
    return false;
  };
  // Without a display xdg-open has no browser to start (it ends with status 3).
  const char* x = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if ((x == nullptr || *x == '\0') && (wayland == nullptr || *wayland == '\0')) {
    return fail("there is no display");
  }
  std::string opener = FindOnPath("xdg-open");
  if (opener.empty()) return fail("xdg-open is not installed");
  auto page = WriteForwardingPage(address);
  if (!page) return fail(page.error().message);
  if (auto started = StartDetached(opener, {*page}); !started)
    return fail("xdg-open did not start");
  return true;
}

}  // namespace quorvane
