// The version check and the message of the day.
#pragma once

#include "ui/api.h"
#include "ui/ui_state.h"

namespace quorvane::ui {

ApiReply HandleVersion(UiContext& ui, const Form& form);
ApiReply HandleMotd(UiContext& ui, const Form& form);

}  // namespace quorvane::ui
