// "/get-config" and "/set-config".
#include "ui/config_handlers.h"

namespace quorvane::ui {

// Gives the page the settings as stored on disk, and turns its form into settings for the running
// session and the file.
ApiReply handleGetConfig(UiContext& ui, const Form&) {
  return RespondJSON(ReadConfig(ui.configFolders).ToJson());
}

ApiReply handleSetConfig(UiContext& ui, const Form& form) {
  auto yes = [&](const char* key) { return FormValue(form, key) == "yes"; };
  // Filled by position, in Config's member order. An absent field means false.
  Config config{yes("no_broadcast"), yes("enable_lan"), yes("allow_lan_joins"),
                yes("allow_plain_login")};
  ui.session.ApplyConfig(config);
  config.Write(ui.configFolders);
  return ApiReply{};
}

}  // namespace quorvane::ui
