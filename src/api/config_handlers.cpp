// "/get-config" and "/set-config".
#include "api/config_handlers.h"

namespace quorvane::api {

using settings::Config;
using settings::LoadedConfig;

Config ReadSettings(UiContext& ui) {
  LoadedConfig loaded = ui.settings.Load();
  if (loaded.setAside) ui.settingsNotice.Set(*loaded.setAside);
  return loaded.config;
}

// The four switches, and what the page must know besides: the folder the player named, and
// why the settings file was set aside.
ApiReply HandleGetConfig(UiContext& ui, const Form&) {
  Config config = ReadSettings(ui);
  Json reply = config.SwitchesJson();
  if (!config.wc3Path.empty()) reply["wc3_path"] = config.wc3Path;
  if (auto notice = ui.settingsNotice.Get()) reply["warning"] = *notice;
  return RespondJSON(reply);
}

// The switches change at once; the reply says whether they could be kept for the next start.
ApiReply HandleSetConfig(UiContext& ui, const Form& form) {
  auto yes = [&](const char* key) { return FormValue(form, key) == "yes"; };
  Config config = ReadSettings(ui);
  config.noBroadcast = yes("no_broadcast");
  config.enableLan = yes("enable_lan");
  config.allowLanJoins = yes("allow_lan_joins");
  config.allowPlainLogin = yes("allow_plain_login");
  ui.session.ApplyConfig(config);
  auto written = ui.settings.Write(config);
  if (!written) {
    return ErrorResponse("Your settings could not be saved: " + written.error().message + ".");
  }
  ui.settingsNotice.Clear();  // a file that was set aside has been replaced by a good one
  return SuccessResponse();
}

}  // namespace quorvane::api
