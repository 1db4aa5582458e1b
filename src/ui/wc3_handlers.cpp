// "/wc3", "/wc3-backup" and "/wc3-start".
#include "ui/wc3_handlers.h"

#include "platform/log.h"

namespace quorvane::ui {

// Searches anew on each call and remembers the folder found. The page has to ask here first,
// because the backup and start handlers accept only remembered folders.
ApiReply handleWc3(UiContext& ui, const Form&) {
  wc3::SearchContext context = ui.wc3Context();
  auto found = wc3::GetWC3Installation(context);
  // An installation with the wrong patch is remembered too, so it can be backed up or started as
  // well.
  if (found) ui.wc3Folders.Add(found->Path);
  Json installation = found ? Json{{"path", found->Path},
                                   {"correct_patch", found->CorrectPatch},
                                   {"backup", found->Backup}}
                            : Json(nullptr);
  // The page shows where a backup goes as this system writes it.
  return RespondJSON(
      Json{{"installation", installation},
           {"home_dir", context.home},
           {"backup_dir", context.home.empty() ? "" : wc3::BackupFolder(context.home)}});
}

ApiReply handleWc3Backup(UiContext& ui, const Form& form) {
  std::string path = FormValue(form, "path");
  // The path is compared as text: the same folder written with an extra slash at its end is
  // refused.
  if (!ui.wc3Folders.Contains(path)) {
    Log("[ui] refused to back up {}: not a detected installation", path);
    return ErrorResponse("Error backing up WC3: not a detected installation.");
  }
  // The copy needs only the path; the flags of the installation keep their defaults.
  auto copied = wc3::CopyWC3Installation(wc3::WC3Installation{path}, ui.wc3Context().home);
  if (!copied) return ErrorResponse("Error backing up WC3: " + copied.error().message);
  // Remembering the copy lets the page start the game from it without another search.
  ui.wc3Folders.Add(*copied);
  return RespondJSON(Json{{"path", *copied}});
}

ApiReply handleWc3Start(UiContext& ui, const Form& form) {
  std::string path = FormValue(form, "path");
  if (!ui.wc3Folders.Contains(path)) {
    Log("[ui] refused to start the game in {}: not a detected installation", path);
    // A refusal here is a plain success of false, not an error text as in the backup handler.
    return RespondJSON(Json{{"success", false}});
  }
  wc3::StartWC3(path);
  return SuccessResponse();
}

}  // namespace quorvane::ui
