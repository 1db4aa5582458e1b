// The settings, kept in base/tolvanet/quorvane/cfg.json: read from the user's folder, else
// the system-wide one; written to the user's folder.
#pragma once

#include <optional>
#include <string>

#include "ui/api.h"

namespace quorvane::ui {

struct ConfigFolders {
  std::string user;    // e.g. ~/.config/tolvanet/quorvane, %APPDATA%\tolvanet\quorvane
  std::string system;  // e.g. /etc/xdg/tolvanet/quorvane, %ProgramData%\tolvanet\quorvane
  // In the system's settings folders (platform's SettingsFolders).
  static ConfigFolders FromEnvironment();
};

struct Config {
  bool NoBroadcast = false;
  bool EnableLAN = false;
  bool AllowLanJoins = false;    // joins from other computers are relayed too
  bool AllowPlainLogin = false;  // the password may go to the plain-HTTP login endpoint

  Json ToJson() const;
  // Replaces the file as a whole (a temporary file, then a rename), so that a crash or a full
  // disk never leaves half a file behind. Failures are logged only.
  void Write(const ConfigFolders& folders) const;
};

// Reads a settings file's text into `config`; the error's text when it does not parse. Members
// keep their defaults when absent or null; a member of another type fails the whole file, as
// does anything but an object.
std::optional<std::string> ParseConfig(const std::string& text, Config& config);

// Never fails: a missing file gives the defaults silently, a bad one with a warning.
Config ReadConfig(const ConfigFolders& folders);

}  // namespace quorvane::ui
