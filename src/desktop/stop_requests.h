// Requests from outside to end the program: SIGINT and SIGTERM; on Windows Ctrl-C, Ctrl-Break,
// closing the console, logging off and shutting down. The program answers each the same way: it
// withdraws its games and returns from main.
#pragma once

#include <string>

namespace quorvane {

// Call first in main, before any other thread starts: from then on a request only ever reaches
// WaitForStopRequest (and an open window, which closes).
void TakeStopRequests();

// Blocks until a request arrives; returns its name for the log.
std::string WaitForStopRequest();

// The program's own request to end, from any thread (a fatal error): it reaches
// WaitForStopRequest, which returns `reason`, and an open window, which closes.
void RequestStop(const std::string& reason);

// Says that the program has withdrawn everything. On Windows the system ends a program as soon
// as its console-close handler returns, so the handler waits for this (a few seconds at most).
void StopRequestHandled();

}  // namespace quorvane
