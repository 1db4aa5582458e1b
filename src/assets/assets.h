// The embedded page files: lookup by name, and the view the UI server serves at "/". Every
// access decompresses the stored gzip stream anew.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace quorvane::assets {

using Bytes = std::vector<std::uint8_t>;

// Decompresses one stored gzip stream; `name` is used in messages only.
Result<Bytes> AssetRead(std::span<const unsigned char> data, std::string_view name);

// The content of a file ("static/index.html"; backslashes work as slashes).
Result<Bytes> Asset(std::string_view name);

// The file-system view: a request path ("/", "/index.js") to the content it serves, after the
// "static" prefix; a directory is answered with its "index.html". Fails for unknown paths.
Result<Bytes> AssetFileSystemOpen(std::string_view requestPath);

}  // namespace quorvane::assets
