// Files and processes: the user's folders, paths, an atomic write, a recursive copy, and starting
// a program. Every path is UTF-8 text; the system's own form of it is made only in here.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace quorvane {

// Whether this system's own paths are Windows paths (drive letters, "\"). Elsewhere a Windows
// game lives inside a Wine prefix, under drive_c.
#ifdef _WIN32
inline constexpr bool kWindowsPaths = true;
#else
inline constexpr bool kWindowsPaths = false;
#endif

// The current user's home folder: $HOME when set, else the user database's (on Windows
// %USERPROFILE%, else the profile folder).
Result<std::string> HomeFolder();

// Where settings are kept: the user's own folder and the machine-wide one, which is read when
// the user has none. XDG_CONFIG_HOME (default ~/.config) and the first entry of XDG_CONFIG_DIRS
// (default /etc/xdg); on macOS the Application Support folders; on Windows the roaming
// application-data folder and the program-data folder.
struct SettingsBases {
  std::string user;
  std::string system;
};
SettingsBases SettingsFolders();

// A path from UTF-8 text, and back.
std::filesystem::path PathFromUtf8(std::string_view text);
std::string Utf8FromPath(const std::filesystem::path& path);
// `base` and `relative` (written with "/") joined with the system's separator, tidied.
std::string JoinPath(const std::string& base, std::string_view relative);
// Whether something is at `path`; an unreadable parent folder counts as yes (not surely absent).
bool PathExists(const std::string& path);

// Who may read a file written: everyone (0644), or the user alone (0600; on Windows the folder's
// own access rules decide).
enum FileAccess { kSharedFile = 0644, kPrivateFile = 0600 };

// Writes `content` to `path` through a temporary file in the same folder and a rename, creating
// missing folders: readers see the old file or the new one, never a part.
Status WriteFileAtomically(const std::string& path, std::string_view content,
                           FileAccess access = kSharedFile);

// Copies `from` to `to`: creates `to` and missing parents, recreates folders with their
// permission bits, copies regular files byte for byte with theirs, recreates symbolic links with
// the same target. Stops at the first error and leaves what was copied.
Status CopyTree(const std::string& from, const std::string& to);

// Starts `program` with `args` as a new process in the background (same environment; in
// `folder`, or the same working folder when it is empty) and reaps it when it ends, so that no
// zombie is left behind.
Status StartDetached(const std::string& program, const std::vector<std::string>& args,
                     const std::string& folder = {});

// The full path of `name` found on PATH, or the empty text. Only absolute entries count: an empty
// one, `.` or any relative one would run whatever program the current folder holds (a shared
// folder's, another user's).
std::string FindOnPath(const std::string& name);

}  // namespace quorvane
