#include <malloc.h>

#include "base/memory.h"

namespace quorvane {

void KeepTheHeapSmall() {}  // the system's heap gives big blocks back as they are freed

void ReturnFreeMemory() { _heapmin(); }

}  // namespace quorvane
