// "/sessions": the relayed games of this login as the page shows them while they run.
#pragma once

#include "api/api.h"
#include "api/ui_state.h"
#include "session/connection.h"

namespace quorvane::api {

Json ToJson(const session::Connection::Counters& game);
ApiReply HandleSessions(UiContext& ui, const Form& form);

// What closing the program must ask first, when it would end a game of the player's that has
// not ended; empty when nothing would be lost.
std::string CloseQuestion(login::LoginSession& session);

}  // namespace quorvane::api
