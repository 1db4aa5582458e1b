// The settings store.
#include "ui/config.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/error.h"
#include "platform/log.h"
#include "ui/json_fields.h"

namespace quorvane::ui {
namespace {

constexpr const char* kAppFolder = "tolvanet/quorvane";
constexpr const char* kFileName = "cfg.json";

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr ? v : "";
}

std::string HomeFolder() {
  std::string home = Env("HOME");
  if (!home.empty()) return home;
  const passwd* pw = getpwuid(getuid());
  return pw != nullptr && pw->pw_dir != nullptr ? pw->pw_dir : "";
}

}  // namespace

std::optional<std::string> ParseConfig(const std::string& text, Config& config) {
  auto json = nlohmann::json::parse(text, nullptr, false);
  if (json.is_discarded()) return "invalid JSON";
  if (json.is_null()) return std::nullopt;
  if (!json.is_object()) return "settings are not a JSON object";
  for (auto error : {ReadBool(json, "no_broadcast", config.NoBroadcast),
                     ReadBool(json, "enable_lan", config.EnableLAN),
                     ReadBool(json, "allow_lan_joins", config.AllowLanJoins),
                     ReadBool(json, "allow_plain_login", config.AllowPlainLogin)}) {
    if (error) return error;
  }
  return std::nullopt;
}

namespace {

Status WriteAtomically(const std::string& folder, const std::string& content) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return Fail(fmt::format("mkdir {}: {}", folder, ec.message()));
  std::string tmp = folder + "/." + kFileName + ".XXXXXX";
  int fd = mkstemp(tmp.data());
  if (fd < 0) return Fail(fmt::format("create {}: {}", tmp, std::strerror(errno)));
  bool ok = fchmod(fd, 0644) == 0 &&
            ::write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size()) &&
            fsync(fd) == 0;
  int err = errno;
  ok = (::close(fd) == 0) && ok;
  std::string target = folder + "/" + kFileName;
  if (!ok || std::rename(tmp.c_str(), target.c_str()) != 0) {
    if (ok) err = errno;
    ::unlink(tmp.c_str());
    return Fail(fmt::format("write {}: {}", target, std::strerror(err)));
  }
  return {};
}

}  // namespace

ConfigFolders ConfigFolders::FromEnvironment() {
#ifdef __APPLE__
  std::string user = HomeFolder() + "/Library/Application Support";
  std::string system = "/Library/Application Support";
#else
  std::string user = Env("XDG_CONFIG_HOME");
  if (user.empty()) user = HomeFolder() + "/.config";
  std::string dirs = Env("XDG_CONFIG_DIRS");
  std::string system = dirs.substr(0, dirs.find(':'));
  if (system.empty()) system = "/etc/xdg";
#endif
  return ConfigFolders{user + "/" + kAppFolder, system + "/" + kAppFolder};
}

Json Config::ToJson() const {
  return Json{{"no_broadcast", NoBroadcast},
              {"enable_lan", EnableLAN},
              {"allow_lan_joins", AllowLanJoins},
              {"allow_plain_login", AllowPlainLogin}};
}

void Config::Write(const ConfigFolders& folders) const {
  auto written = WriteAtomically(folders.user, ToJson().dump());
  if (!written) Log("[cfg] warning: error writing config: {}", written.error().message);
}

Config ReadConfig(const ConfigFolders& folders) {
  for (const std::string& folder : {folders.user, folders.system}) {
    std::string path = folder + "/" + kFileName;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) continue;
    std::ifstream in(path, std::ios::binary);
    std::string text(std::istreambuf_iterator<char>(in), {});
    if (!in.good() && !in.eof()) {
      Log("[cfg] warning: error reading config: read {}: {}", path, std::strerror(errno));
      return Config{};
    }
    Config config;
    if (auto error = ParseConfig(text, config)) {
      Log("[cfg] warning: error reading config: {}", *error);
      return Config{};
    }
    return config;
  }
  return Config{};
}

}  // namespace quorvane::ui
