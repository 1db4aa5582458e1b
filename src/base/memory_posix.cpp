#include <cstdlib>  // and with it the C library's name

#include "base/memory.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace quorvane {

void KeepTheHeapSmall() {
#if defined(__GLIBC__)
  // Two arenas: the relay's threads and the page's still allocate side by side.
  mallopt(M_ARENA_MAX, 2);
  // Fixed, so that it never grows: a block this big or bigger is mapped and given back whole.
  mallopt(M_MMAP_THRESHOLD, 1024 * 1024);
#endif
}

void ReturnFreeMemory() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

}  // namespace quorvane
