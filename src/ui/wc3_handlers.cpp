// "/wc3", "/wc3-backup" and "/wc3-start".
#include "ui/wc3_handlers.h"

namespace quorvane::ui {

ApiReply handleWc3(UiContext& ui, const Form&) {
  wc3::SearchContext context = ui.wc3Context();
  auto found = wc3::GetWC3Installation(context);
  Json installation = found ? Json{{"path", found->Path},
                                   {"correct_patch", found->CorrectPatch},
                                   {"backup", found->Backup}}
                            : Json(nullptr);
  return RespondJSON(Json{{"installation", installation}, {"home_dir", context.home}});
}

ApiReply handleWc3Backup(UiContext& ui, const Form& form) {
  auto copied =
      wc3::CopyWC3Installation(wc3::WC3Installation{FormValue(form, "path")}, ui.wc3Context().home);
  if (!copied) return ErrorResponse("Error backing up WC3: " + copied.error().message);
  return RespondJSON(Json{{"path", *copied}});
}

ApiReply handleWc3Start(UiContext&, const Form& form) {
  wc3::StartWC3(FormValue(form, "path"));
  return SuccessResponse();
}

}  // namespace quorvane::ui
