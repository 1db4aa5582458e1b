// The settings store.
#include "settings/config.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "base/error.h"
#include "base/log.h"
#include "base/text.h"
#include "files/files.h"
#include "files/ownership.h"
#include "json/json_fields.h"

namespace quorvane::settings {

using json::ReadBool;
using json::ReadString;
namespace {

constexpr const char* kAppFolder = "tolvanet/quorvane";  // joined with the system's separator

// The watches of the file: what is not a watch, or past the most kept, is left out.
void ReadWatches(const nlohmann::json& json, std::vector<std::string>& watches) {
  // Null counts as absent. The watches never fail the file, unlike the members ParseConfig reads
  // itself.
  auto it = json.find("watches");
  if (it == json.end() || it->is_null()) return;
  if (!it->is_array()) {
    Log("[cfg] warning: the watches are not a list; none is kept");
    return;
  }
  for (const auto& entry : *it) {
    // Only kept watches count towards the limit, so bad or repeated entries use up no place.
    if (watches.size() == kMaxWatches) break;
    auto pattern = entry.is_string() ? WatchPattern(entry.get<std::string>()) : std::nullopt;
    // Compared after trimming: " dota " following "dota" is a duplicate and is dropped, and the
    // first one keeps its place.
    if (pattern && std::find(watches.begin(), watches.end(), *pattern) == watches.end()) {
      watches.push_back(*pattern);
    }
  }
}

}  // namespace

std::optional<std::string> WatchPattern(std::string_view typed) {
  std::string_view trimmed = TrimSpace(typed);
  // The size is taken after trimming and in bytes, not characters: 64 bytes pass and 65 do not,
  // and a letter such as ü takes two.
  if (trimmed.empty() || trimmed.size() > kMaxWatchBytes || !IsValidUtf8(trimmed)) {
    return std::nullopt;
  }
  // Unsigned matters here: where plain char is signed, the bytes of a non-ASCII letter would be
  // negative, fall below 0x20 and be refused as control characters.
  for (unsigned char c : trimmed) {
    if (c < 0x20 || c == 0x7F) return std::nullopt;
  }
  return std::string(trimmed);
}

// On an error `config` may be partly filled, so the caller must drop it, as LoadConfig does.
std::optional<std::string> ParseConfig(const std::string& text, Config& config) {
  // The last argument turns exceptions off: text that does not parse, an empty file included,
  // comes back as a discarded value. A file holding just null is accepted and leaves the defaults.
  auto json = nlohmann::json::parse(text, nullptr, false);
  if (json.is_discarded()) return "invalid JSON";
  if (json.is_null()) return std::nullopt;
  if (!json.is_object()) return "settings are not a JSON object";
  // The list is built before the loop starts, so all five members are read even if the first is
  // bad; the error returned is the first in this order.
  for (auto error : {ReadBool(json, "no_broadcast", config.noBroadcast),
                     ReadBool(json, "enable_lan", config.enableLan),
                     ReadBool(json, "allow_lan_joins", config.allowLanJoins),
                     ReadBool(json, "allow_plain_login", config.allowPlainLogin),
                     ReadString(json, "wc3_path", config.wc3Path)}) {
    if (error) return error;
  }
  ReadWatches(json, config.watches);
  return std::nullopt;
}

ConfigFolders ConfigFolders::FromEnvironment() {
  SettingsBases bases = SettingsFolders();
  return ConfigFolders{JoinPath(bases.user, kAppFolder), JoinPath(bases.system, kAppFolder)};
}

Json Config::SwitchesJson() const {
  return Json{{"no_broadcast", noBroadcast},
              {"enable_lan", enableLan},
              {"allow_lan_joins", allowLanJoins},
              {"allow_plain_login", allowPlainLogin}};
}

// An empty path or list is left out, and ParseConfig keeps the empty default for an absent member,
// so the settings read back the same.
Json Config::ToJson() const {
  Json json = SwitchesJson();
  if (!wc3Path.empty()) json["wc3_path"] = wc3Path;
  if (!watches.empty()) json["watches"] = watches;
  return json;
}

// Writes to the user's folder even if the settings came from the system-wide file. From then on
// LoadConfig finds the user's file first, so the saved values hide the system-wide ones.
Status Config::Write(const ConfigFolders& folders) const {
  auto written = WriteFileAtomically(JoinPath(folders.user, kConfigFileName), ToJson().dump());
  if (written) return {};
  // The log keeps the system's words; the player is told what to look at.
  Log("[cfg] warning: error writing config: {}", written.error().message);
  return Fail(fmt::format("the settings folder {} cannot be written", folders.user));
}

namespace {

Result<std::string> ReadWhole(const std::string& path) {
  std::ifstream in(PathFromUtf8(path), std::ios::binary);
  std::string text(std::istreambuf_iterator<char>(in), {});
  // A file that cannot be opened leaves the stream failed without reaching its end, which is the
  // case caught here. An empty file is no error and gives empty text.
  if (!in.good() && !in.eof()) return Fail(fmt::format("read {}: {}", path, std::strerror(errno)));
  return text;
}

// The user's own file is moved aside; the system-wide one is not the user's to move.
std::string SetAside(const std::string& path, const ConfigFolders& folders) {
  // The comparison works because LoadConfig builds its path with the same JoinPath call.
  if (path != JoinPath(folders.user, kConfigFileName)) {
    return "The settings file " + path + " could not be read; the defaults apply.";
  }
  std::error_code ec;
  // An earlier .bad file is replaced, so only the latest unreadable one is kept.
  std::filesystem::rename(PathFromUtf8(path), PathFromUtf8(path + ".bad"), ec);
  if (ec) {
    Log("[cfg] warning: could not move {} aside: {}", path, ec.message());
    return "The settings file " + path + " could not be read; the defaults apply.";
  }
  Log("[cfg] warning: the unreadable settings file was kept as {}.bad", path);
  return "The settings file could not be read, so the defaults apply. It was kept as " + path +
         ".bad.";
}

}  // namespace

// The first file that counts decides alone; the two are never merged. With {} in the user's file
// and enable_lan true in the system-wide one, enable_lan is false.
LoadedConfig LoadConfig(const ConfigFolders& folders) {
  for (const std::string& folder : {folders.user, folders.system}) {
    std::string path = JoinPath(folder, kConfigFileName);
    std::error_code ec;
    // With the error code a missing or unreachable folder does not throw; it just counts as having
    // no file.
    if (!std::filesystem::is_regular_file(PathFromUtf8(path), ec)) continue;
    // The machine's settings count only as the administrators wrote them: another user could
    // otherwise switch on joins from other computers or the plain-HTTP login for everyone.
    if (folder == folders.system) {
      if (auto exposed = NotTheAdministrators(path)) {
        Log("[cfg] warning: ignoring {}: {} {}", path, exposed->path, exposed->why);
        // The system's folder is the last one tried, so this leads to the plain defaults, with no
        // text for the page.
        continue;
      }
    }
    auto text = ReadWhole(path);  // closed again: an open file cannot be moved on Windows
    if (!text) {
      Log("[cfg] warning: error reading config: {}", text.error().message);
      return LoadedConfig{Config{}, SetAside(path, folders)};
    }
    Config config;
    if (auto error = ParseConfig(*text, config)) {
      Log("[cfg] warning: error reading config: {}", *error);
      // A fresh Config goes back, not the one being filled: in a file with no_broadcast true and
      // enable_lan 3, the good first member must not apply either.
      return LoadedConfig{Config{}, SetAside(path, folders)};
    }
    return LoadedConfig{config, std::nullopt};
  }
  return LoadedConfig{};
}

}  // namespace quorvane::settings
