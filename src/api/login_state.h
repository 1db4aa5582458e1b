// "/state", "/logout" and "/show-all": what the page needs to pick up where it left off after
// a reload, and the ways back out of a login and a chosen game.
#pragma once

#include "api/api.h"
#include "api/ui_state.h"

namespace quorvane::api {

ApiReply HandleState(UiContext& ui, const Form& form);
ApiReply HandleLogout(UiContext& ui, const Form& form);
ApiReply HandleShowAll(UiContext& ui, const Form& form);
// Ends the program as its Quit does; `quorvane --quit` asks for it.
ApiReply HandleQuit(UiContext& ui, const Form& form);

}  // namespace quorvane::api
