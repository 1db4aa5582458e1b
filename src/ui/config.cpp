// The settings store.
#include "ui/config.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/error.h"
#include "platform/files.h"
#include "platform/log.h"
#include "ui/json_fields.h"

namespace quorvane::ui {
namespace {

// Every read goes back to the disk, and no settings are held in memory here. ReadConfig chooses
// the folder, loads the text and passes it to ParseConfig, which fills a Config member by member.
// Write goes the other way through ToJson, so the keys in ToJson and ParseConfig have to stay the
// same. Problems never reach the caller of ReadConfig or Write; they end as a log line.
constexpr const char* kAppFolder = "tolvanet/quorvane";  // joined with the system's separator
constexpr const char* kFileName = "cfg.json";

}  // namespace

std::optional<std::string> ParseConfig(const std::string& text, Config& config) {
  // With exceptions off, bad text comes back as a discarded value, which has to be tested before
  // the other kinds.
  auto json = nlohmann::json::parse(text, nullptr, false);
  if (json.is_discarded()) return "invalid JSON";
  if (json.is_null()) return std::nullopt;
  if (!json.is_object()) return "settings are not a JSON object";
  // The braced list runs all four reads before the loop looks at the first result, so `config` may
  // be partly filled when an error is returned. ReadConfig drops it in that case.
  for (auto error : {ReadBool(json, "no_broadcast", config.NoBroadcast),
                     ReadBool(json, "enable_lan", config.EnableLAN),
                     ReadBool(json, "allow_lan_joins", config.AllowLanJoins),
                     ReadBool(json, "allow_plain_login", config.AllowPlainLogin)}) {
    if (error) return error;
  }
  return std::nullopt;
}

ConfigFolders ConfigFolders::FromEnvironment() {
  SettingsBases bases = SettingsFolders();
  return ConfigFolders{JoinPath(bases.user, kAppFolder), JoinPath(bases.system, kAppFolder)};
}

Json Config::ToJson() const {
  return Json{{"no_broadcast", NoBroadcast},
              {"enable_lan", EnableLAN},
              {"allow_lan_joins", AllowLanJoins},
              {"allow_plain_login", AllowPlainLogin}};
}

void Config::Write(const ConfigFolders& folders) const {
  auto written = WriteFileAtomically(JoinPath(folders.user, kFileName), ToJson().dump());
  if (!written) Log("[cfg] warning: error writing config: {}", written.error().message);
}

Config ReadConfig(const ConfigFolders& folders) {
  // The first regular file found decides alone: a broken file in the user's folder gives the
  // defaults and does not fall through to the system's.
  for (const std::string& folder : {folders.user, folders.system}) {
    std::string path = JoinPath(folder, kFileName);
    std::error_code ec;
    // The error code overload does not throw; a path that cannot be examined counts as missing.
    if (!std::filesystem::is_regular_file(PathFromUtf8(path), ec)) continue;
    std::ifstream in(PathFromUtf8(path), std::ios::binary);
    std::string text(std::istreambuf_iterator<char>(in), {});
    // A file that is there but cannot be opened has its fail bit set without end of file, and is
    // caught here.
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
