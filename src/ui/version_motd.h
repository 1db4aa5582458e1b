// The version check and the message of the day.
#pragma once

#include "ui/api.h"
#include "ui/ui_state.h"

namespace quorvane::ui {

ApiReply handleVersion(UiContext& ui, const Form& form);
ApiReply handleMotd(UiContext& ui, const Form& form);

}  // namespace quorvane::ui
