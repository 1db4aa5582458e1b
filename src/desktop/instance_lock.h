// One running client per user. The first holds a lock on a file in the user's settings folder
// (readable by the user alone) and writes its launch address into it; a second finds the lock
// held and reads where the first one's page is. The system releases the lock when its holder
// ends, however it ends, so a file left behind by a client that died does not count.
#pragma once

#include <memory>
#include <string>
#include <variant>

#include "base/error.h"

namespace quorvane {

class InstanceLock {
 public:
  virtual ~InstanceLock() = default;  // releases the lock
  // Replaces the file's content with `address`, for a second client to read.
  virtual Status Publish(const std::string& address) = 0;
};

// Another client holds the lock; `address` is what it published (empty while it starts).
struct OtherInstance {
  std::string address;
};

using LockOutcome = std::variant<std::unique_ptr<InstanceLock>, OtherInstance>;

// Takes the lock on `path`, creating the file (and its folders) when missing.
Result<LockOutcome> TakeInstanceLock(const std::string& path);

}  // namespace quorvane
