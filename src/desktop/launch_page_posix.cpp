// The user's private folder on POSIX systems.
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "desktop/launch_page.h"

namespace quorvane {
namespace {

// A real folder (not a link to one) of the user's own that nobody else can enter.
bool IsPrivateFolder(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid() &&
         (st.st_mode & 077) == 0;
}

// `path` made (mode 0700) unless it is there; then it must be the user's private folder.
bool MakePrivateFolder(const std::string& path) {
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  return IsPrivateFolder(path);
}

}  // namespace

Result<std::string> PrivateFolder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && runtime[0] == '/' && IsPrivateFolder(runtime)) {
    std::string folder = std::string(runtime) + "/quorvane";
    if (MakePrivateFolder(folder)) return folder;
  }
  const char* tmpdir = std::getenv("TMPDIR");
  std::string temp = tmpdir != nullptr && tmpdir[0] == '/' ? tmpdir : "/tmp";
  // The same folder each time, unless another user made one of that name first: then a fresh one.
  std::string mine = fmt::format("{}/quorvane-{}", temp, getuid());
  if (MakePrivateFolder(mine)) return mine;
  std::string fresh = temp + "/quorvane-XXXXXX";
  if (::mkdtemp(fresh.data()) == nullptr) {
    return Fail(fmt::format("no private folder in {}: {}", temp, std::strerror(errno)));
  }
  return fresh;
}

}  // namespace quorvane
