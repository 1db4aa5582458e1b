// The running client of this user, as another start of the program sees it: a second start sends
// the player to its page, `quorvane --quit` and `--running` ask it to end or whether it runs.
// Its page's address and key are published in its lock file (readable by the user alone); but
// whoever answers at that address is asked to prove that it knows the key before anything is
// handed to it, since another local user may hold the port once the client has let it go.
#pragma once

#include <string>

#include "base/error.h"
#include "base/timings.h"

namespace quorvane::app {

// Succeeds when the server at `launch` ("http://127.0.0.1:PORT/#key=…") proves that it knows the
// address's key; the key itself is never sent.
Status ProveRunningClient(const std::string& launch, Duration limit);

// Posts "/quit" to the client at `launch`, proving the key rather than sending it; succeeds once
// that client, proven to be the one, has agreed to quit.
Status AskToQuit(const std::string& launch, Duration limit);

// Asks the client holding the lock at `lockPath` to quit and waits up to `limit` for it to end.
// Prints what happened; returns the exit status: 0 when no client runs any more, 1 otherwise.
int QuitRunningClient(const std::string& lockPath, Duration limit);

// Prints whether a client holds the lock at `lockPath`; returns 0 when one does, 1 otherwise.
int SayWhetherRunning(const std::string& lockPath);

}  // namespace quorvane::app
