// "/wc3", "/wc3-path", "/wc3-backup" and "/wc3-start".
#include "api/wc3_handlers.h"

#include "api/config_handlers.h"
#include "base/log.h"
#include "base/text.h"
#include "files/files.h"

namespace quorvane::api {

using settings::Config;
namespace {

// What the player typed, as a folder: "~" stands for the home folder, and a path to the game's
// executable for the folder that holds it.
std::string TypedFolder(std::string path, const std::string& home) {
  path = std::string(TrimSpace(path));
  if (!home.empty() && (path == "~" || path.starts_with("~/") || path.starts_with("~\\"))) {
    path = path == "~" ? home : JoinPath(home, path.substr(2));
  }
  std::string lower = LowerAscii(path);
  std::string exe = LowerAscii(wc3::kExecutable);
  if (lower.size() > exe.size() && lower.ends_with(exe)) {
    char before = lower[lower.size() - exe.size() - 1];
    if (before == '/' || before == '\\') path.resize(path.size() - exe.size() - 1);
  }
  return path;
}

}  // namespace

wc3::SearchContext InstallationSearch(UiContext& ui, const Config& settings) {
  wc3::SearchContext context = ui.wc3Context();
  context.chosen = settings.wc3Path;
  return context;
}

ApiReply HandleWc3(UiContext& ui, const Form&) {
  wc3::SearchContext context = InstallationSearch(ui, ReadSettings(ui));
  auto found = wc3::GetWC3Installation(context, &ui.wc3Log);
  if (found) ui.wc3Folders.Add(found->path);
  Json installation = found ? Json{{"path", found->path},
                                   {"correct_patch", found->correctPatch},
                                   {"backup", found->backup}}
                            : Json(nullptr);
  // The page shows where a backup goes as this system writes it.
  return RespondJSON(
      Json{{"installation", installation},
           {"home_dir", context.home},
           {"backup_dir", context.home.empty() ? "" : wc3::BackupFolder(context.home)},
           // Where the game runs in Wine, the page's advice on a copy is of another kind.
           {"runs_in_wine", !kWindowsPaths}});
}

// A folder the player typed counts once it holds the game's executable; it is remembered.
ApiReply HandleWc3Path(UiContext& ui, const Form& form) {
  std::string path = TypedFolder(FormValue(form, "path"), ui.wc3Context().home);
  if (!wc3::HoldsExecutable(path)) {
    return ErrorResponse(fmt::format("{} is not in that folder.", wc3::kExecutable));
  }
  if (auto trusted = wc3::Trusted(path); !trusted) {
    Log("[ui] refused the folder {}: {}", path, trusted.error().message);
    return ErrorResponse("That folder is not used: " + trusted.error().message + ".");
  }
  Config config = ReadSettings(ui);
  config.wc3Path = path;
  if (auto written = ui.settings.Write(config); !written) {
    return ErrorResponse("The folder could not be remembered: " + written.error().message + ".");
  }
  Log("[wcupdate] the player named {} as the installation", path);
  return HandleWc3(ui, {});
}

ApiReply HandleWc3Backup(UiContext& ui, const Form& form) {
  std::string path = FormValue(form, "path");
  if (!ui.wc3Folders.Contains(path)) {
    Log("[ui] refused to back up {}: not a detected installation", path);
    return ErrorResponse("Error backing up WC3: not a detected installation.");
  }
  auto copied = wc3::CopyWC3Installation(wc3::WC3Installation{path}, ui.wc3Context().home);
  if (!copied) return ErrorResponse("Error backing up WC3: " + copied.error().message);
  ui.wc3Folders.Add(*copied);
  return RespondJSON(Json{{"path", *copied}});
}

ApiReply HandleWc3Start(UiContext& ui, const Form& form) {
  std::string path = FormValue(form, "path");
  if (!ui.wc3Folders.Contains(path)) {
    Log("[ui] refused to start the game in {}: not a detected installation", path);
    return RespondJSON(
        Json{{"success", false}, {"error", "That folder is not a detected installation."}});
  }
  if (auto started = wc3::StartWC3(path); !started) {
    Log("[wcupdate] could not start the game: {}", started.error().message);
    return RespondJSON(
        Json{{"success", false},
             {"error", "Warcraft III could not be started: " + started.error().message + "."}});
  }
  return SuccessResponse();
}

}  // namespace quorvane::api
