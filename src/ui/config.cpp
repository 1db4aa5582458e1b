// The settings store.
#include "ui/config.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/error.h"
#include "platform/files.h"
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

// The user's home folder, or the empty text (settings then go under the root folder's paths).
std::string Home() { return HomeFolder().value_or(""); }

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

ConfigFolders ConfigFolders::FromEnvironment() {
#ifdef __APPLE__
  std::string user = Home() + "/Library/Application Support";
  std::string system = "/Library/Application Support";
#else
  std::string user = Env("XDG_CONFIG_HOME");
  if (user.empty()) user = Home() + "/.config";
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
  auto written = WriteFileAtomically(folders.user + "/" + kFileName, ToJson().dump());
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
