// The JSON the program writes: members in the order they are set.
#pragma once

#include <nlohmann/json.hpp>

namespace quorvane::ui {

using Json = nlohmann::ordered_json;

}  // namespace quorvane::ui
