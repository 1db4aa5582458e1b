// The version a Windows program says it is (its version resource's fixed part): what the LAN
// check names when the game is on another patch ("Your Warcraft III is 1.29.2").
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorvane::wc3 {

// The file version in the bytes of a program, as "1.29.2" (the build number left out); none
// when they hold no version resource.
std::optional<std::string> VersionInProgram(std::string_view bytes);

// The same of the program at `path`, read up to a bound; none when it cannot be read.
std::optional<std::string> ProgramVersion(const std::string& path);

}  // namespace quorvane::wc3
