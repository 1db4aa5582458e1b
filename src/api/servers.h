// "/servers": the round trip to each listed game's server.
#pragma once

#include "api/api.h"
#include "api/ui_state.h"

namespace quorvane::api {

ApiReply HandleServers(UiContext& ui, const Form& form);

}  // namespace quorvane::api
