// Strict reading of JSON members.
#include "json/json_fields.h"

#include <fmt/format.h>

#include <limits>

namespace quorvane::json {
namespace {

// Absent and null both give nullptr, which the readers below treat as success with `out` left as
// it was. The pointer leads into `obj`, so it holds only while `obj` lives unchanged.
const nlohmann::json* Member(const nlohmann::json& obj, const char* key) {
  auto it = obj.find(key);
  return it == obj.end() || it->is_null() ? nullptr : &*it;
}

}  // namespace

std::optional<std::string> ReadString(const nlohmann::json& obj, const char* key,
                                      std::string& out) {
  const nlohmann::json* m = Member(obj, key);
  if (m == nullptr) return std::nullopt;
  if (!m->is_string()) return fmt::format("cannot read {}: not a string", key);
  // `out` is written only once the type is known to be right, so a refused member leaves the
  // default in place.
  out = m->get<std::string>();
  return std::nullopt;
}

std::optional<std::string> ReadInt64(const nlohmann::json& obj, const char* key,
                                     std::int64_t& out) {
  const nlohmann::json* m = Member(obj, key);
  if (m == nullptr) return std::nullopt;
  // The library counts unsigned values as integers too, and `get` would wrap those past the signed
  // maximum: 9223372036854775808 would turn negative, so it is refused here. A value such as 1.0
  // is stored as a float and is refused as well.
  bool fits = m->is_number_integer() &&
              (!m->is_number_unsigned() ||
               m->get<std::uint64_t>() <= std::uint64_t(std::numeric_limits<std::int64_t>::max()));
  if (!fits) return fmt::format("cannot read {}: not a 64-bit integer", key);
  out = m->get<std::int64_t>();
  return std::nullopt;
}

std::optional<std::string> ReadBool(const nlohmann::json& obj, const char* key, bool& out) {
  const nlohmann::json* m = Member(obj, key);
  if (m == nullptr) return std::nullopt;
  if (!m->is_boolean()) return fmt::format("cannot read {}: not a boolean", key);
  out = m->get<bool>();
  return std::nullopt;
}

}  // namespace quorvane::json
