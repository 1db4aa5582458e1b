// The process's heap: kept to a few arenas, with big blocks given back to the system as they
// are freed, and what is free returned when asked. Without this the C library keeps an arena
// for each thread that ever allocated (every page connection's) and grows its threshold for
// giving big blocks back with every big block freed, so that the megabytes of answers written
// to pages stay with the process long after the pages have gone.
#pragma once

namespace quorvane {

// Once, at the start, before any thread: the heap's limits.
void KeepTheHeapSmall();
// Returns the heap's free memory to the system; costs a walk of the heap.
void ReturnFreeMemory();

}  // namespace quorvane
