// A folder of a test's own in the temporary folder, made empty and removed with all it holds
// when the test ends, whether it passed or not: a test leaves nothing behind, and never looks at
// what another test or program keeps beside it.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "crypto/random.h"
#include "files/files.h"

namespace quorvane::testkit {

class ScratchFolder {
 public:
  // "quorvane-NAME-RANDOM" in the temporary folder ($TMPDIR, or %TEMP% on Windows).
  explicit ScratchFolder(std::string_view name)
      : path_(std::filesystem::temp_directory_path() /
              PathFromUtf8("quorvane-" + std::string(name) + "-" + RandomHex(6).value())) {
    std::filesystem::create_directories(path_);
  }
  ~ScratchFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::filesystem::path& Path() const { return path_; }
  std::filesystem::path operator/(std::string_view relative) const {
    return path_ / PathFromUtf8(relative);
  }
  std::string String() const { return Utf8FromPath(path_); }

 private:
  std::filesystem::path path_;
};

}  // namespace quorvane::testkit
