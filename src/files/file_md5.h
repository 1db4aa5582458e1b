// The digest of a file, to tell its version.
#pragma once

#include <string>

#include "base/error.h"

namespace quorvane {

// The lower-case hex MD5 of the whole file at `path`.
Result<std::string> Md5OfFile(const std::string& path);

}  // namespace quorvane
