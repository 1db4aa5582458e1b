// The JSON the program writes: members in the order they are set.
#pragma once

#include <nlohmann/json.hpp>

namespace quorvane::json {

using Json = nlohmann::ordered_json;

}  // namespace quorvane::json

namespace quorvane {

// The document type every part of the program writes its JSON with.
using json::Json;

}  // namespace quorvane
