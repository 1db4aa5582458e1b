// Whose a process of this machine is, on Windows: its token's user against this program's.
#pragma once

#include <windows.h>

#include <optional>

namespace quorvane {

// True: the process runs as this program's user; false: as another (a process that may not
// even be opened is another user's). None: the system would not say.
std::optional<bool> ProcessIsOwnUser(DWORD pid);

}  // namespace quorvane
