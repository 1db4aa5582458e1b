// Finding the local Warcraft III installation (patch 1.30.1, told by the digest of its
// executable), backing it up into the home folder, and starting it.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"

namespace quorvane::wc3 {

inline constexpr const char* kExecutable = "Warcraft III.exe";
inline constexpr const char* kPatchDigest = "006497bbda77395be7e4a1ed6ea62b9f";  // 1.30.1
inline constexpr const char* kBackupFolder = "wc3";

struct WC3Installation {
  std::string path;
  bool correctPatch = false;
  bool backup = false;
};

// What the search depends on, so that tests can run it over a folder of their own.
struct SearchContext {
  std::string home;  // empty: unknown
  std::string expectedDigest = kPatchDigest;
  std::string winePrefix;  // empty: $WINEPREFIX, else home/.wine
  std::string chosen;      // a folder the player named: the first candidate
  static SearchContext ForUser();
};

// Lower-case hex MD5 of the whole file, or the empty text (with a warning) if it can't be read.
std::string Md5sum(const std::string& path);

// The candidate folders in their order: the player's own choice, six in the home folder, then
// the system's own (on Windows) or, elsewhere, those inside the Wine prefix, in ~/Games, and in
// the prefixes of Lutris (~/Games/*), Bottles and Steam's Proton. Paths are native.
std::vector<std::string> Candidates(const SearchContext& context);
// Where a backup goes: home/wc3.
std::string BackupFolder(const std::string& home);

// What searches found, for a caller that searches again and again (the page asks every few
// seconds): a search's lines are written only when they differ from the last search's.
class SearchLog {
 public:
  void Write(std::vector<std::string> lines);

 private:
  std::mutex mu_;
  std::vector<std::string> last_;
};

// Writes what it found to `log` when one is given, else to the log at once.
std::optional<WC3Installation> GetWC3Installation(const SearchContext& context,
                                                  SearchLog* log = nullptr);

// Copies the installation into home/wc3; returns that folder. A second backup into a folder
// that a running copy is filling is refused.
Result<std::string> CopyWC3Installation(const WC3Installation& installation,
                                        const std::string& home);

// Whether `folder` holds the game's executable: what makes a folder the player names count.
bool HoldsExecutable(const std::string& folder);

// Whether the game in `folder` can be trusted: an error saying why not when its executable, or a
// folder above it, belongs to another user or can be written by others (who could make the
// player run a program of theirs).
Status Trusted(const std::string& folder);

// Starts path/"Warcraft III.exe" in its folder, once it is trusted: directly on Windows, through
// Wine elsewhere (an error saying Wine is needed when it is not installed). An error when it
// could not be started.
Status StartWC3(const std::string& path);

}  // namespace quorvane::wc3
