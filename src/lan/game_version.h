// The game's version on the LAN: what Warcraft III 1.30.1, the network's patch, searches for
// and finds in advertisements.
#pragma once

#include <cstdint>

namespace quorvane::lan {

inline constexpr std::uint32_t kLanGameVersion = 30;

}  // namespace quorvane::lan
