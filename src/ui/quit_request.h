// `quorvane --quit` and `--running`. The running client of this user is asked to quit through its
// own page's API, whose address and key it published in its lock file (readable by the user alone),
// and is waited for until it has ended. Installers and uninstallers use it before they replace or
// remove the program.
#pragma once

#include <string>

#include "platform/error.h"
#include "platform/timings.h"

namespace quorvane::ui {

// Posts "/quit" to the client whose launch address is `launch` ("http://127.0.0.1:PORT/#key=…");
// succeeds once that client has agreed to quit.
Status AskToQuit(const std::string& launch, Duration limit);

// Asks the client holding the lock at `lockPath` to quit and waits up to `limit` for it to end.
// Prints what happened; returns the exit status: 0 when no client runs any more, 1 otherwise.
int QuitRunningClient(const std::string& lockPath, Duration limit);

// Prints whether a client holds the lock at `lockPath`; returns 0 when one does, 1 otherwise.
int SayWhetherRunning(const std::string& lockPath);

}  // namespace quorvane::ui
