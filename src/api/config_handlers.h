// "/get-config" and "/set-config", and the settings as the handlers read them.
#pragma once

#include "api/api.h"
#include "api/ui_state.h"

namespace quorvane::api {

// The stored settings; a file that could not be read leaves its notice for the page.
settings::Config ReadSettings(UiContext& ui);

ApiReply HandleGetConfig(UiContext& ui, const Form& form);
ApiReply HandleSetConfig(UiContext& ui, const Form& form);

}  // namespace quorvane::api
