// Whether another local user could have planted or changed a file: the test for anything the
// program runs, loads or trusts from a folder (the window module, the game, settings of the
// machine). The user and the system's administrators (root; on Windows Administrators, SYSTEM
// and TrustedInstaller) are trusted, nobody else.
#pragma once

#include <optional>
#include <string>

namespace quorvane {

struct Exposure {
  std::string path;  // the file or folder that others can change
  std::string why;   // "belongs to another user", "can be written by other users", ...
};

// Why someone other than the user or the administrators could have changed `path`: the file, or
// a folder above it (both along the path as given and along the path its links lead to), that
// belongs to someone else or that others may write (sticky folders such as /tmp excepted, where
// others may add entries but never move or replace ours). None when only the user or the
// administrators can, or when `path` does not exist.
std::optional<Exposure> ExposedToOthers(const std::string& path);

// Whether the administrators (root; on Windows Administrators, SYSTEM or TrustedInstaller) own
// `path` itself: for folders where any user may create one of that name (C:\wc3).
bool OwnedByAdministrators(const std::string& path);

// The same rule, but only the administrators count: for what the machine provides to every
// user (machine-wide settings).
std::optional<Exposure> NotTheAdministrators(const std::string& path);

}  // namespace quorvane
