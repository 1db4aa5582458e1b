// Who the program acts for on the network: the account name and the login's session key.
#pragma once

#include <cstdint>
#include <string>

namespace quorvane::service {

struct Account {
  std::string name;
  std::int64_t sessionKey = 0;
};

}  // namespace quorvane::service
