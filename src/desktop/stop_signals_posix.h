// The signals that ask the program to stop on POSIX systems: SIGINT and SIGTERM. Every thread
// blocks them (TakeStopRequests); the one that takes them unblocks this set.
#pragma once

#include <signal.h>

namespace quorvane {

sigset_t StopSignals();

}  // namespace quorvane
