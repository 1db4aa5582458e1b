// Accounts: login with its fallbacks, signup, validation.
#include "ui/accounts.h"

#include <limits>

#include "platform/log.h"
#include "service/reply_limits.h"
#include "ui/config_handlers.h"
#include "ui/json_fields.h"

namespace quorvane::ui {
namespace {

using nlohmann::json;

// A bare null passes as a success, so callers must test for it before they read members.
Result<json> ParseObject(const std::string& body) {
  auto j = service::ParseBoundedJson(body).value;
  if (j.is_discarded()) return Fail("invalid JSON in the answer");
  if (!j.is_null() && !j.is_object()) return Fail("the answer is not a JSON object");
  return j;
}

}  // namespace

// A refusal by the server is a success here: its text arrives in the result's `error`, and only an
// answer that cannot be read gives a failed Result. HandleLogin therefore checks both.
Result<LoginResult> ParseLogin(const std::string& body) {
  auto j = ParseObject(body);
  if (!j) return std::unexpected(j.error());
  LoginResult r;
  if (j->is_null()) return r;
  for (auto error :
       {ReadString(*j, "name", r.name), ReadInt64(*j, "session_key", r.sessionKey),
        ReadInt64(*j, "war3version", r.war3Version), ReadString(*j, "error", r.error)}) {
    if (error) return Fail(*error);
  }
  return r;
}

// Three outcomes: a failed Result when the answer cannot be read, an empty text when it reports no
// error (a bare null included), otherwise the server's own words. Callers test the Result first
// and then the text.
Result<std::string> ParseError(const std::string& body) {
  auto j = ParseObject(body);
  if (!j) return std::unexpected(j.error());
  std::string error;
  if (j->is_null()) return error;
  if (auto e = ReadString(*j, "error", error)) return Fail(*e);
  return error;
}

namespace {

// Posts `form` to each URL in turn; the first answer that parses ends the loop. Without one,
// the first failure is the one reported.
template <typename T, typename ParseFn>
Result<T> FirstAnswer(const UiContext& ui, const std::vector<std::string>& urls, const Form& form,
                      const char* what, const std::string& username, ParseFn parse) {
  std::optional<Error> first;
  for (const std::string& url : urls) {
    Log("[ui] got {} attempt ({}) endpoint={}", what, username, url);
    auto response = ui.http.PostForm(url, form, service::kMaxReplyBytes);
    Result<T> parsed = response ? parse(response->body) : std::unexpected(response.error());
    // A readable refusal also ends the loop: if the first endpoint answers with an error text, the
    // second is not asked. Only a failed request or an unreadable answer moves on to the next URL.
    if (parsed) return parsed;
    // If the first endpoint cannot be reached and the second sends broken JSON, the connection
    // error is the one the user sees.
    if (!first) first = parsed.error();
  }
  // The fallback error is reached only with an empty list of URLs; both callers pass at least two.
  return std::unexpected(first.value_or(Error{ErrorCode::kOther, "no endpoint"}));
}

// Shared by the two places in HandleLogin that can find a session already running.
constexpr const char* kAlreadyLoggedIn = "Error logging in: already logged in.";

}  // namespace

// Writes the member names that ParseLogin reads, so the page gets the login in the form the
// endpoint used.
Json ToJson(const LoginResult& r) {
  return Json{{"name", r.name},
              {"session_key", r.sessionKey},
              {"war3version", r.war3Version},
              {"error", r.error}};
}

Result<LoginResult> GetLoginResult(const UiContext& ui, const std::string& username,
                                   const std::string& password) {
  using service::paths::kLogin;
  const auto& e = ui.endpoints;
  std::vector<std::string> urls{service::Url(e.account, kLogin), service::Url(e.web, kLogin)};
  // The last endpoint is plain HTTP: the password would cross the network readable by anyone
  // on the way, so it is tried only when the user chose to allow that.
  if (ReadConfig(ui.configFolders).allowPlainLogin) {
    // Added last, so it is reached only when neither of the others gave a readable answer. The
    // settings are read again for each login, so a changed switch counts from the next attempt.
    urls.push_back(service::Url(e.accountFallback, kLogin));
  }
  return FirstAnswer<LoginResult>(ui, urls, {{"password", password}, {"username", username}},
                                  "login", username, ParseLogin);
}

Result<std::string> GetSignupResult(const UiContext& ui, const std::string& username,
                                    const std::string& password) {
  using service::paths::kSignup;
  // Signup has no plain-HTTP endpoint, whatever allowPlainLogin says.
  return FirstAnswer<std::string>(
      ui, {service::Url(ui.endpoints.account, kSignup), service::Url(ui.endpoints.web, kSignup)},
      {{"password", password}, {"username", username}}, "signup", username, ParseError);
}

ApiReply HandleLogin(UiContext& ui, const Form& form) {
  // Tested before any request, so that a second login does not send the password out for nothing.
  if (ui.session.Login()) return ErrorResponse(kAlreadyLoggedIn);
  auto result = GetLoginResult(ui, FormValue(form, "username"), FormValue(form, "password"));
  if (!result) return ErrorResponse(fmt::format("Error logging in: {}.", result.error().message));
  if (!result->error.empty())
    return ErrorResponse(fmt::format("Error logging in: {}.", result->error));
  // An answer without an error text is still no login when its session key is 0; without this
  // check a session would be started with that key.
  if (result->sessionKey == 0) return ErrorResponse("Error logging in: failed to login.");
  Log("[ui] login succeeded: name={} war3version={}", result->name, result->war3Version);
  auto started = ui.session.Start(*result, ReadSettings(ui));
  if (!started) {
    Log("error starting host: {}", started.error().message);
    ui.fatal("the advertiser could not start");  // without it the program cannot do its job
    return ErrorResponse(fmt::format("Error logging in: {}.", started.error().message));
  }
  // The check at the top ran before the network request, so a session begun since then shows up
  // only in what Start returns.
  if (*started == LoginSession::Started::kAlreadyLoggedIn) return ErrorResponse(kAlreadyLoggedIn);
  return RespondJSON(ToJson(*result));
}

// Creates the account and nothing more: no session is started, so the user still has to log in.
ApiReply HandleSignup(UiContext& ui, const Form& form) {
  auto result = GetSignupResult(ui, FormValue(form, "username"), FormValue(form, "password"));
  if (!result) return ErrorResponse(fmt::format("Error signing up: {}.", result.error().message));
  if (!result->empty()) return ErrorResponse(fmt::format("Error signing up: {}.", *result));
  Log("[ui] ... account created successfully!");
  return SuccessResponse();
}

ApiReply HandleValidate(UiContext& ui, const Form& form) {
  // A copy held for the whole call, so the request and the log line name the same login even if
  // the session changes meanwhile. The session key comes from here and not from the form, which
  // supplies only `key`.
  std::optional<LoginResult> login = ui.session.Login();
  if (!login) return ErrorResponse("Error validating account: not logged in.");
  // Only the account endpoint is asked; unlike login and signup, there is no second URL to fall
  // back on.
  auto response = ui.http.PostForm(service::Url(ui.endpoints.account, service::paths::kValidate),
                                   {{"key", FormValue(form, "key")},
                                    {"sessionkey", std::to_string(login->sessionKey)},
                                    {"username", login->name}},
                                   service::kMaxReplyBytes);
  Log("[ui] sent a validation request for {}", login->name);
  Result<std::string> error =
      response ? ParseError(response->body) : std::unexpected(response.error());
  if (!error)
    return ErrorResponse(fmt::format("Error validating account: {}.", error.error().message));
  if (!error->empty()) return ErrorResponse(fmt::format("Error validating account: {}.", *error));
  Log("[ui] ... no errors with validation request");
  return SuccessResponse();
}

}  // namespace quorvane::ui
