// "/get-config" and "/set-config".
#pragma once

#include "ui/api.h"
#include "ui/ui_state.h"

namespace quorvane::ui {

ApiReply handleGetConfig(UiContext& ui, const Form& form);
// Applies the two switches to the running advertiser, if any, and stores them; no reply body.
ApiReply handleSetConfig(UiContext& ui, const Form& form);

}  // namespace quorvane::ui
