// The page's files as the build stored them: each a complete gzip stream under its table name.
#pragma once

#include <span>
#include <string_view>
#include <vector>

namespace quorvane::assets {

struct StoredFile {
  std::string_view name;  // "static/index.html"
  std::span<const unsigned char> gzip;
};

const std::vector<StoredFile>& StoredFiles();

}  // namespace quorvane::assets
