// "/wc3", "/wc3-path", "/wc3-backup" and "/wc3-start".
#pragma once

#include "api/api.h"
#include "api/ui_state.h"
#include "settings/config.h"
#include "wc3/installation.h"

namespace quorvane::api {

ApiReply HandleWc3(UiContext& ui, const Form& form);
ApiReply HandleWc3Path(UiContext& ui, const Form& form);
// Like HandleWc3Start, needs the exact path string already in wc3Folders, where HandleWc3 or an
// earlier backup puts it.
ApiReply HandleWc3Backup(UiContext& ui, const Form& form);
ApiReply HandleWc3Start(UiContext& ui, const Form& form);

// The search for the game as the player left it (`settings`): the folder they named comes first.
wc3::SearchContext InstallationSearch(UiContext& ui, const settings::Config& settings);

}  // namespace quorvane::api
