// "/state", "/logout" and "/show-all": what the page needs to pick up where it left off after
// a reload, and the ways back out of a login and a chosen game.
#pragma once

#include "ui/api.h"
#include "ui/ui_state.h"

namespace quorvane::ui {

ApiReply handleState(UiContext& ui, const Form& form);
ApiReply handleLogout(UiContext& ui, const Form& form);
ApiReply handleShowAll(UiContext& ui, const Form& form);

}  // namespace quorvane::ui
