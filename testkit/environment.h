// Changing this process's environment in tests.
#pragma once

#include <optional>
#include <string>

namespace quorvane::testkit {

// Sets `name` to `value`; without a value the variable is removed.
void SetEnv(const std::string& name, const std::optional<std::string>& value);

// Gives `path` to another user (nobody), as if that user had made it: false where this process
// cannot (it is not root, or the system is Windows).
bool GiveToAnotherUser(const std::string& path);

}  // namespace quorvane::testkit
