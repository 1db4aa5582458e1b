// The version check and the message of the day.
#pragma once

#include "api/api.h"
#include "api/ui_state.h"

namespace quorvane::api {

ApiReply HandleVersion(UiContext& ui, const Form& form);
ApiReply HandleMotd(UiContext& ui, const Form& form);

}  // namespace quorvane::api
