// Small text helpers shared by the parsers of service answers, lists and tables.
#pragma once

#include <string_view>
#include <vector>

namespace quorvane {

// Without leading and trailing white space (blank, tab, CR, LF, VT, FF).
std::string_view TrimSpace(std::string_view s);

// The pieces between every `sep`; empty pieces are kept, so "a,,b" gives three.
std::vector<std::string_view> Split(std::string_view s, char sep);

}  // namespace quorvane
