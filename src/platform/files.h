// Files and processes: the user's home folder, an atomic write, a recursive copy, and starting
// a program.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"

namespace quorvane {

// Whether this system's own paths are Windows paths (drive letters, "\"). Elsewhere a Windows
// game lives inside a Wine prefix, under drive_c.
#ifdef _WIN32
inline constexpr bool kWindowsPaths = true;
#else
inline constexpr bool kWindowsPaths = false;
#endif

// The current user's home folder: $HOME when set, else the user database's.
Result<std::string> HomeFolder();

// Writes `content` to `path` (mode 0644) through a temporary file in the same folder and a
// rename, creating missing folders: readers see the old file or the new one, never a part.
Status WriteFileAtomically(const std::string& path, std::string_view content);

// Copies `from` to `to`: creates `to` and missing parents, recreates folders with their
// permission bits, copies regular files byte for byte with theirs, recreates symbolic links with
// the same target. Stops at the first error and leaves what was copied.
Status CopyTree(const std::string& from, const std::string& to);

// Starts `program` with `args` as a new process in the background (same working folder and
// environment) and reaps it when it ends, so that no zombie is left behind.
Status StartDetached(const std::string& program, const std::vector<std::string>& args);

// The full path of `name` found on PATH, or the empty text.
std::string FindOnPath(const std::string& name);

}  // namespace quorvane
