// Finding, backing up and starting the local Warcraft III installation.
#include "wc3/installation.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <set>

#include "base/log.h"
#include "files/file_md5.h"
#include "files/files.h"
#include "files/ownership.h"

namespace quorvane::wc3 {
namespace {

// Whether `inner` is `outer` or lies inside it, links resolved: a copy of `outer` into `inner`
// would copy its own copy, level after level.
bool Contains(const std::string& outer, const std::string& inner) {
  std::error_code ec;
  auto o = std::filesystem::weakly_canonical(PathFromUtf8(outer), ec);
  if (ec) return false;
  auto i = std::filesystem::weakly_canonical(PathFromUtf8(inner), ec);
  if (ec) return false;
  if (!o.has_filename()) o = o.parent_path();  // "/a/b/" ends in an empty element
  auto [end, _] = std::mismatch(o.begin(), o.end(), i.begin(), i.end());
  return end == o.end();
}

// The places of a prefix where the game's installer puts it.
constexpr std::array<const char*, 3> kInPrefix{"drive_c/Program Files (x86)/Warcraft III",
                                               "drive_c/Program Files/Warcraft III",
                                               "drive_c/Warcraft III"};
// A folder of prefixes has few entries; a bound keeps a strange one from slowing the search.
constexpr size_t kMaxPrefixesPerFolder = 64;

// The folders directly inside `parent`, sorted, at most kMaxPrefixesPerFolder.
std::vector<std::string> SubFolders(const std::string& parent) {
  std::vector<std::string> found;
  std::error_code ec;
  std::filesystem::directory_iterator it(PathFromUtf8(parent), ec), end;
  for (; !ec && it != end && found.size() < kMaxPrefixesPerFolder; it.increment(ec)) {
    if (it->is_directory(ec)) found.push_back(Utf8FromPath(it->path()));
  }
  std::sort(found.begin(), found.end());
  return found;
}

// Where Linux players keep the game: ~/Games itself, and the Wine prefixes made by Lutris
// (~/Games/NAME), Bottles (native and Flatpak) and Steam's Proton (compatdata/ID/pfx).
void AddGameManagerFolders(const std::string& home, std::vector<std::string>& list) {
  std::string games = JoinPath(home, "Games");
  list.push_back(JoinPath(games, "Warcraft III"));
  list.push_back(JoinPath(games, "wc3"));
  std::vector<std::string> prefixes = SubFolders(games);
  for (const char* bottles :
       {".local/share/bottles/bottles", ".var/app/com.usebottles.bottles/data/bottles/bottles"}) {
    auto found = SubFolders(JoinPath(home, bottles));
    prefixes.insert(prefixes.end(), found.begin(), found.end());
  }
  for (const char* steam :
       {".steam/steam/steamapps/compatdata", ".local/share/Steam/steamapps/compatdata"}) {
    for (const std::string& app : SubFolders(JoinPath(home, steam))) {
      prefixes.push_back(JoinPath(app, "pfx"));
    }
  }
  for (const std::string& prefix : prefixes) {
    for (const char* sub : kInPrefix) {
      std::string folder = JoinPath(prefix, sub);
      if (PathExists(folder)) list.push_back(folder);  // only those there: the log lists the rest
    }
  }
}

std::mutex backupsMu;
std::set<std::string> backupsRunning;  // destinations a copy is filling right now

// The home folder from the user database, or the empty text (with a warning).
std::string GetHomeDirectory() {
  auto home = HomeFolder();
  if (!home) {
    Log("[wcupdate] warning: gethomedirectory: {}", home.error().message);
    return "";
  }
  return *home;
}

}  // namespace

SearchContext SearchContext::ForUser() {
  SearchContext c;
  c.home = GetHomeDirectory();
  const char* prefix = std::getenv("WINEPREFIX");
  c.winePrefix = prefix != nullptr ? prefix : "";
  return c;
}

std::string Md5sum(const std::string& path) {
  auto digest = Md5OfFile(path);
  if (!digest) {
    Log("[wcupdate] md5 warning: error reading path {}: {}", path, digest.error().message);
    return "";
  }
  return *digest;
}

std::vector<std::string> Candidates(const SearchContext& context) {
  std::vector<std::string> list;
  if (!context.chosen.empty()) list.push_back(context.chosen);
  if (!context.home.empty()) {
    for (const char* sub : {"Warcraft III", "wc3", "Documents/Warcraft III", "Documents/wc3",
                            "Desktop/Warcraft III", "Desktop/wc3"}) {
      list.push_back(JoinPath(context.home, sub));
    }
  }
  // The system's own folders on Windows; elsewhere the same folders inside the Wine prefix.
  if constexpr (kWindowsPaths) {
    for (const char* fixed :
         {"C:\\Program Files\\Warcraft III", "C:\\Program Files (x86)\\Warcraft III"}) {
      list.push_back(fixed);
    }
    // Any user may make a folder of these names: one counts only when the administrators did.
    for (const char* open : {"C:\\Warcraft III", "C:\\wc3"}) {
      if (!PathExists(open) || OwnedByAdministrators(open)) list.push_back(open);
    }
    return list;
  }
  std::string prefix = context.winePrefix;
  if (prefix.empty() && !context.home.empty()) prefix = JoinPath(context.home, ".wine");
  if (!prefix.empty()) {
    for (const char* sub :
         {"drive_c/Program Files/Warcraft III", "drive_c/Program Files (x86)/Warcraft III",
          "drive_c/Warcraft III", "drive_c/wc3"}) {
      list.push_back(JoinPath(prefix, sub));
    }
  }
  if (!context.home.empty()) AddGameManagerFolders(context.home, list);
  return list;
}

std::string BackupFolder(const std::string& home) { return JoinPath(home, kBackupFolder); }

namespace {

// The first installation of the right patch among the candidates, else the first of another
// patch; what it saw goes to `lines`.
std::optional<WC3Installation> Search(const SearchContext& context,
                                      std::vector<std::string>& lines) {
  std::optional<WC3Installation> wrongPatch;
  std::vector<std::string> candidates = Candidates(context);
  for (const std::string& candidate : candidates) {
    if (!PathExists(candidate)) continue;
    if (auto refused = Trusted(candidate); !refused) {
      lines.push_back(fmt::format("[wcupdate] not using the wc3 installation at {}: {}", candidate,
                                  refused.error().message));
      continue;
    }
    std::string digest = Md5sum(JoinPath(candidate, kExecutable));
    WC3Installation found{
        candidate, digest == context.expectedDigest,
        !context.home.empty() && candidate.find(context.home) != std::string::npos};
    if (found.correctPatch) {
      lines.push_back(
          fmt::format("[wcupdate] detected wc3 installation at {}, correct patch!", candidate));
      return found;
    }
    if (!wrongPatch) {
      lines.push_back(
          fmt::format("[wcupdate] detected wc3 installation at {}, but patch is wrong", candidate));
      wrongPatch = found;
    }
  }
  if (!wrongPatch) {
    lines.push_back(fmt::format("[wcupdate] didn't find any wc3 installation at all (checked {})",
                                FormatList(candidates)));
  }
  return wrongPatch;
}

}  // namespace

void SearchLog::Write(std::vector<std::string> lines) {
  std::lock_guard lock(mu_);
  if (lines == last_) return;
  for (const auto& line : lines) Log("{}", line);
  last_ = std::move(lines);
}

std::optional<WC3Installation> GetWC3Installation(const SearchContext& context, SearchLog* log) {
  std::vector<std::string> lines;
  auto found = Search(context, lines);
  if (log) {
    log->Write(std::move(lines));
  } else {
    for (const auto& line : lines) Log("{}", line);
  }
  return found;
}

Result<std::string> CopyWC3Installation(const WC3Installation& installation,
                                        const std::string& home) {
  if (home.empty()) return Fail("unable to determine your home directory");
  std::string destination = BackupFolder(home);
  if (Contains(installation.path, destination)) {
    return Fail(fmt::format("cannot back up {} into {}, a folder inside it", installation.path,
                            destination));
  }
  {
    std::lock_guard lock(backupsMu);
    if (backupsRunning.count(destination) != 0) {
      return Fail(fmt::format("a backup into {} is already running", destination));
    }
    if (PathExists(destination)) {
      return Fail(fmt::format("destination directory {} already exists", destination));
    }
    backupsRunning.insert(destination);
  }
  Log("[wcupdate] initiating copy {} -> {}", installation.path, destination);
  Status copied = CopyTree(installation.path, destination);
  {
    std::lock_guard lock(backupsMu);
    backupsRunning.erase(destination);
  }
  if (!copied) return std::unexpected(copied.error());
  return destination;
}

bool HoldsExecutable(const std::string& folder) {
  std::error_code ec;
  return !folder.empty() &&
         std::filesystem::is_regular_file(PathFromUtf8(JoinPath(folder, kExecutable)), ec);
}

namespace {

// What the game runs from its own folder besides its executable: Wine, as Windows, loads a DLL
// from the program's folder first, and the game loads its .mix files as code.
bool RunsAsCode(const std::filesystem::path& file) {
  std::string extension = file.extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return extension == ".dll" || extension == ".exe" || extension == ".mix";
}

Status Refuse(const Exposure& exposed) {
  return Fail(
      fmt::format("{} {}, so another user could have changed the game", exposed.path, exposed.why));
}

}  // namespace

Status Trusted(const std::string& folder) {
  if (auto exposed = ExposedToOthers(JoinPath(folder, kExecutable))) return Refuse(*exposed);
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(PathFromUtf8(folder), ec)) {
    if (!RunsAsCode(entry.path())) continue;
    if (auto exposed = ExposedToOthers(Utf8FromPath(entry.path()))) return Refuse(*exposed);
  }
  if (ec) return Fail(fmt::format("{} cannot be read: {}", folder, ec.message()));
  return {};
}

Status StartWC3(const std::string& path) {
  std::string exe = JoinPath(path, kExecutable);
  if (!HoldsExecutable(path)) return Fail(fmt::format("{} is not in {}", kExecutable, path));
  if (auto trusted = Trusted(path); !trusted) return trusted;
  if constexpr (kWindowsPaths) return StartDetached(exe, {}, path);
  // Elsewhere Wine runs the game, in its own folder where it finds its data; a Windows program
  // is never run as if it were one of this system's.
  std::string wine = FindOnPath("wine");
  if (wine.empty()) return Fail("Wine is needed to start Warcraft III on Linux");
  return StartDetached(wine, {exe}, path);
}

}  // namespace quorvane::wc3
