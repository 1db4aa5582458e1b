// The settings as the program holds them: read from the files once, and again only when one of
// them has changed (its size or time) or the program wrote them. Every handler asks here, so
// that a page polling every few seconds costs a look at two files' stamps, not a read and parse.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include "settings/config.h"

namespace quorvane::settings {

class SettingsStore {
 public:
  // `folders` must outlive the store; a change to them is seen at the next Load.
  explicit SettingsStore(const ConfigFolders& folders) : folders_(folders) {}

  // What LoadConfig would find now.
  LoadedConfig Load();
  // Config::Write, after which the next Load reads the files again.
  Status Write(const Config& config);
  // How often the files were read and parsed.
  int Reads() const;

 private:
  struct Stamp {
    std::string path;
    bool exists = false;
    std::uintmax_t size = 0;
    std::filesystem::file_time_type time;
    bool operator==(const Stamp&) const = default;
  };
  using Stamps = std::array<Stamp, 2>;  // the user's file, the system's
  Stamps stamps() const;

  const ConfigFolders& folders_;
  mutable std::mutex mu_;
  std::optional<Stamps> read_;  // under mu_: the files as they were when last read
  LoadedConfig loaded_;         // under mu_
  int reads_ = 0;               // under mu_
};

}  // namespace quorvane::settings
