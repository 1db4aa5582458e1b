// The page's address carries its key, which every local user could read in a process's
// arguments or environment: so no browser is ever started with it. Instead a small HTML page
// that forwards to the address is written where only the user can read it, and the browser is
// opened on that file (as notebook servers hand over their token).
#pragma once

#include <string>

#include "base/error.h"

namespace quorvane {

// The forwarding page for `address` (an "http://127.0.0.1:PORT/#key=..." address). Fails for an
// address with characters such a one never holds, which could break out of the page's markup.
Result<std::string> ForwardingPage(const std::string& address);

// A folder only the user can enter: on Linux $XDG_RUNTIME_DIR/quorvane, else a folder of the
// user's own in the temporary folder (mode 0700, checked, never one another user made); on
// Windows the user's local application-data folder.
Result<std::string> PrivateFolder();

// Writes the forwarding page for `address` into the private folder (mode 0600) and returns its
// path, which holds no secret.
Result<std::string> WriteForwardingPage(const std::string& address);

}  // namespace quorvane
