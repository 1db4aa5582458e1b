// Floods of 20-byte W3GS frames one way at a time, as fast as the sender can write them, through
// socat (when it is installed), a bare relay that copies without parsing, and the client's relay
// with disconnect protection armed. Side by side in one run, each the median of several runs.
// Loopback only.
#pragma once

namespace quorvane::bench {

void ReportBlasts();

}  // namespace quorvane::bench
