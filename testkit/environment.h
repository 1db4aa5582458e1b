// Changing this process's environment in tests.
#pragma once

#include <optional>
#include <string>

namespace quorvane::testkit {

// Sets `name` to `value`; without a value the variable is removed.
void SetEnv(const std::string& name, const std::optional<std::string>& value);

}  // namespace quorvane::testkit
