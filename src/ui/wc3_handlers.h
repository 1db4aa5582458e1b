// "/wc3", "/wc3-path", "/wc3-backup" and "/wc3-start".
#pragma once

#include "ui/api.h"
#include "ui/ui_state.h"

namespace quorvane::ui {

ApiReply handleWc3(UiContext& ui, const Form& form);
ApiReply handleWc3Path(UiContext& ui, const Form& form);
// Accepts only a folder that handleWc3 or an earlier backup has remembered.
ApiReply handleWc3Backup(UiContext& ui, const Form& form);
// Holds to the same remembered folders.
ApiReply handleWc3Start(UiContext& ui, const Form& form);

}  // namespace quorvane::ui
