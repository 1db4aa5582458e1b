// The stack of the calling thread, from glibc's backtrace.
#include <execinfo.h>
#include <unistd.h>

#include "base/log.h"

namespace quorvane {

void PrintStackTrace() {
  void* frames[64];
  int n = backtrace(frames, 64);
  backtrace_symbols_fd(frames, n, STDERR_FILENO);
}

}  // namespace quorvane
