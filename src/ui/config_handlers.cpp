// "/get-config" and "/set-config".
#include "ui/config_handlers.h"

namespace quorvane::ui {

ApiReply handleGetConfig(UiContext& ui, const Form&) {
  return RespondJSON(ReadConfig(ui.configFolders).ToJson());
}

ApiReply handleSetConfig(UiContext& ui, const Form& form) {
  Config config{FormValue(form, "no_broadcast") == "yes", FormValue(form, "enable_lan") == "yes"};
  lan::Host* host;
  {
    std::lock_guard lock(ui.mu);
    host = ui.host.get();  // never replaced once set
  }
  if (host != nullptr) {
    host->SetNoBroadcast(config.NoBroadcast);
    if (config.EnableLAN) host->EnableLAN();
  }
  config.Write(ui.configFolders);
  return ApiReply{};
}

}  // namespace quorvane::ui
