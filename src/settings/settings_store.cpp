#include "settings/settings_store.h"

#include "files/files.h"

namespace quorvane::settings {

SettingsStore::Stamps SettingsStore::stamps() const {
  Stamps stamps;
  const std::string* folders[] = {&folders_.user, &folders_.system};
  for (size_t i = 0; i < stamps.size(); ++i) {
    Stamp& s = stamps[i];
    s.path = JoinPath(*folders[i], kConfigFileName);
    std::error_code ec;
    auto path = PathFromUtf8(s.path);
    s.exists = std::filesystem::is_regular_file(path, ec);
    if (!s.exists) continue;
    s.size = std::filesystem::file_size(path, ec);
    s.time = std::filesystem::last_write_time(path, ec);
  }
  return stamps;
}

LoadedConfig SettingsStore::Load() {
  std::lock_guard lock(mu_);
  Stamps before = stamps();
  if (read_ && *read_ == before) return loaded_;
  loaded_ = LoadConfig(folders_);
  ++reads_;
  // A file changed while it was read is read again next time; one set aside is gone now, and
  // what the folders hold after the read is what was read.
  read_ = loaded_.setAside ? stamps() : before;
  return loaded_;
}

Status SettingsStore::Write(const Config& config) {
  std::lock_guard lock(mu_);
  read_.reset();
  return config.Write(folders_);
}

int SettingsStore::Reads() const {
  std::lock_guard lock(mu_);
  return reads_;
}

}  // namespace quorvane::settings
