// Accounts: log in (which brings the LAN bridge to life), sign up, and validate the account.
#pragma once

#include "api/api.h"
#include "api/ui_state.h"

namespace quorvane::api {

// Tries each login endpoint in turn until one answers with JSON; the first failure is reported
// when none does.
Result<login::LoginResult> GetLoginResult(UiContext& ui, const std::string& username,
                                          const std::string& password);
// The same over the signup endpoints; the answer's "error" text.
Result<std::string> GetSignupResult(const UiContext& ui, const std::string& username,
                                    const std::string& password);

ApiReply HandleLogin(UiContext& ui, const Form& form);
ApiReply HandleSignup(UiContext& ui, const Form& form);
ApiReply HandleValidate(UiContext& ui, const Form& form);

Json ToJson(const login::LoginResult& r);

// The account service's answers: a login's result, and the "error" text of the others. A body
// that is not a JSON object (or null) of the answer's form fails.
Result<login::LoginResult> ParseLogin(const std::string& body);
Result<std::string> ParseError(const std::string& body);

}  // namespace quorvane::api
