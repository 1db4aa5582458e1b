/*
 * Prints the broken condition with its place, flushes, then aborts without running destructors.
 */
#include "base/expect.h"

#include <cstdio>
#include <cstdlib>

namespace quorvane {

void ExpectationBroken(const char* what, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: expected %s\n", file, line, what);
  std::fflush(stderr);
  std::abort();
}

}  // namespace quorvane
