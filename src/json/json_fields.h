// Strict reading of JSON members from the services' answers, as a typed decoder reads them:
// an absent or null member keeps its default, a member of another type fails the whole answer.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace quorvane::json {

// Each returns the reason when the member has the wrong type, none otherwise.
std::optional<std::string> ReadString(const nlohmann::json& obj, const char* key, std::string& out);
std::optional<std::string> ReadInt64(const nlohmann::json& obj, const char* key, std::int64_t& out);
std::optional<std::string> ReadBool(const nlohmann::json& obj, const char* key, bool& out);

}  // namespace quorvane::json
