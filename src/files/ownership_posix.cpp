// Who could have changed a file, on POSIX systems.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "files/ownership.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;

// Checks `path` and every folder above it, each by lstat (links are looked at as links; where
// they lead is checked on its own walk). `userTrusted`: the user's own files count, besides root's.
std::optional<Exposure> Walk(const fs::path& path, bool userTrusted) {
  for (auto p = path;; p = p.parent_path()) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0) return Exposure{p.string(), "cannot be examined"};
    bool trustedOwner = st.st_uid == 0 || (userTrusted && st.st_uid == getuid());
    if (!trustedOwner) {
      return Exposure{p.string(), userTrusted ? "belongs to another user"
                                              : "does not belong to the administrator (root)"};
    }
    // A link's own mode bits mean nothing; in a sticky folder others may add entries but never
    // move or replace ours.
    bool sticky = p != path && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX) != 0;
    if (!S_ISLNK(st.st_mode) && !sticky && (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
      return Exposure{p.string(), "can be written by other users"};
    }
    if (p == p.parent_path() || p.parent_path().empty()) return std::nullopt;
  }
}

std::optional<Exposure> Check(const std::string& path, bool userTrusted) {
  std::error_code ec;
  auto real = fs::canonical(path, ec);
  if (ec) return std::nullopt;
  auto given = fs::absolute(path, ec).lexically_normal();
  if (ec) return std::nullopt;
  if (auto exposed = Walk(given, userTrusted)) return exposed;
  return Walk(real, userTrusted);
}

}  // namespace

std::optional<Exposure> ExposedToOthers(const std::string& path) { return Check(path, true); }

bool OwnedByAdministrators(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && st.st_uid == 0;
}

std::optional<Exposure> NotTheAdministrators(const std::string& path) { return Check(path, false); }

}  // namespace quorvane
