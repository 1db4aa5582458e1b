// Floods of 20-byte W3GS frames one way at a time, as fast as the sender can write them, through
// socat (when it is installed), a bare relay that copies without parsing, and the client's relay
// with disconnect protection armed. Side by side in one run, each the median of several runs.
// Loopback only.
#pragma once

#include <span>
#include <string_view>

namespace quorvane::bench {

// `args`: "to-host" or "to-player" for one way only; "relay" for the client's relay alone
// (to profile it).
void ReportBlasts(std::span<const std::string_view> args);

}  // namespace quorvane::bench
