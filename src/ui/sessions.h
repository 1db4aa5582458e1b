// "/sessions": the relayed games of this login as the page shows them while they run.
#pragma once

#include "session/connection.h"
#include "ui/api.h"
#include "ui/ui_state.h"

namespace quorvane::ui {

Json ToJson(const session::Connection::Counters& game);
ApiReply HandleSessions(UiContext& ui, const Form& form);

}  // namespace quorvane::ui
