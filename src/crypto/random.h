// Secrets from the operating system's random source.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace quorvane {

// `bytes` random bytes from the system, as lower-case hex.
Result<std::string> RandomHex(size_t bytes);

// Compares two texts in a time that depends on their lengths only, not on where they differ.
bool ConstantTimeEqual(std::string_view a, std::string_view b);

}  // namespace quorvane
