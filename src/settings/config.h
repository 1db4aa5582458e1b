// The settings, kept in base/tolvanet/quorvane/cfg.json: read from the user's folder, else
// the system-wide one; written to the user's folder.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "json/json.h"

namespace quorvane::settings {

// The settings file's name in either folder.
inline constexpr const char* kConfigFileName = "cfg.json";

struct ConfigFolders {
  std::string user;    // e.g. ~/.config/tolvanet/quorvane, %APPDATA%\tolvanet\quorvane
  std::string system;  // e.g. /etc/xdg/tolvanet/quorvane, %ProgramData%\tolvanet\quorvane
  // In the system's settings folders (files' SettingsFolders).
  static ConfigFolders FromEnvironment();
};

struct Config {
  bool noBroadcast = false;
  bool enableLan = false;
  bool allowLanJoins = false;        // joins from other computers are relayed too
  bool allowPlainLogin = false;      // the password may go to the plain-HTTP login endpoint
  std::string wc3Path;               // an installation folder the player named; empty: none
  std::vector<std::string> watches;  // maps and words of game names the player watches

  // The file's content: the switches, then the folder if named and the watches if any.
  Json ToJson() const;
  Json SwitchesJson() const;  // the four switches alone
  // Replaces the file as a whole (a temporary file, then a rename), so that a crash or a full
  // disk never leaves half a file behind. A failure is logged and returned.
  Status Write(const ConfigFolders& folders) const;
};

// What reading the settings found.
struct LoadedConfig {
  Config config;
  // A file that could not be read: moved aside (the user's, to cfg.json.bad) so that the next
  // save does not overwrite what the player had; the text says so, for the page.
  std::optional<std::string> setAside;
};

// Reads a settings file's text into `config`; the error's text when it does not parse. Members
// keep their defaults when absent or null; a member of another type fails the whole file, as
// does anything but an object. The watches are the exception, being many: an entry that is not
// a watch (see WatchPattern) is left out and the others are kept. Unknown members are ignored,
// so that a file of a later version still loads.
std::optional<std::string> ParseConfig(const std::string& text, Config& config);

// How many watches are kept, and how long one may be (in bytes).
inline constexpr size_t kMaxWatches = 50;
inline constexpr size_t kMaxWatchBytes = 64;

// What the player typed as a watch, trimmed; none when it is empty, longer than
// kMaxWatchBytes, not UTF-8 or holds a control character.
std::optional<std::string> WatchPattern(std::string_view typed);

// Never fails: a missing file gives the defaults silently, a bad one with a warning.
LoadedConfig LoadConfig(const ConfigFolders& folders);
inline Config ReadConfig(const ConfigFolders& folders) { return LoadConfig(folders).config; }

}  // namespace quorvane::settings
