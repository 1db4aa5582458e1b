// Accounts: login with its fallbacks, signup, validation.
#include "api/accounts.h"

#include <limits>

#include "api/config_handlers.h"
#include "base/log.h"
#include "json/json_fields.h"
#include "service/failure_words.h"
#include "service/reply_limits.h"

namespace quorvane::api {

using json::ReadInt64;
using json::ReadString;
using login::LoginResult;
using login::LoginSession;
namespace {

using nlohmann::json;

Result<json> ParseObject(const std::string& body) {
  auto j = service::ParseBoundedJson(body).value;
  // A discarded value is neither null nor an object, so it must be tested first to be reported as
  // bad JSON and not as the wrong type.
  if (j.is_discarded()) return Fail("invalid JSON in the answer");
  // A JSON null is let through; both parsers below take it as an answer without fields and return
  // their defaults.
  if (!j.is_null() && !j.is_object()) return Fail("the answer is not a JSON object");
  return j;
}

}  // namespace

Result<LoginResult> ParseLogin(const std::string& body) {
  auto j = ParseObject(body);
  if (!j) return std::unexpected(j.error());
  LoginResult r;
  if (j->is_null()) return r;
  // All four fields are read before the loop looks at the outcomes, so the error reported is the
  // first in this order, not the first in the body.
  for (auto error :
       {ReadString(*j, "name", r.name), ReadInt64(*j, "session_key", r.sessionKey),
        ReadInt64(*j, "war3version", r.war3Version), ReadString(*j, "error", r.error)}) {
    if (error) return Fail(*error);
  }
  return r;
}

// Two kinds of failure stay apart: a failed Result means the answer could not be read, while a
// non-empty string is the error the server itself reported. An empty string means success.
Result<std::string> ParseError(const std::string& body) {
  auto j = ParseObject(body);
  if (!j) return std::unexpected(j.error());
  std::string error;
  if (j->is_null()) return error;
  if (auto e = ReadString(*j, "error", error)) return Fail(*e);
  return error;
}

namespace {

// Sends `request` to each host in turn; the first answer that parses ends the loop. Without one,
// the first failure is the one reported.
template <typename T, typename ParseFn>
Result<T> FirstAnswer(const UiContext& ui, service::AccountRequest request,
                      const std::vector<service::AccountHost>& hosts,
                      const service::Credentials& credentials, ParseFn parse) {
  const bool login = request == service::AccountRequest::kLogin;
  std::optional<Error> first;
  for (service::AccountHost host : hosts) {
    Log("[ui] got {} attempt ({}) endpoint={}", login ? "login" : "signup", credentials.username,
        ui.network.Where(request, host));
    service::Reply body =
        login ? ui.network.Login(host, credentials) : ui.network.Signup(host, credentials);
    // A request that failed and an answer that does not parse are treated alike: both move on to
    // the next host.
    Result<T> parsed = body ? parse(*body) : std::unexpected(body.error());
    // An answer carrying the server's own error text still parses, so a refused login ends the
    // loop here and is not repeated at the other hosts.
    if (parsed) return parsed;
    // If the first host cannot be reached and the second sends broken JSON, the caller hears about
    // the unreachable one.
    if (!first) first = parsed.error();
  }
  return std::unexpected(first.value_or(Error{ErrorCode::kOther, "no endpoint"}));
}

constexpr const char* kAlreadyLoggedIn = "Error logging in: already logged in.";

// An account request's failure as the page shows it: never the request line or the HTTP
// library's text.
std::string InWords(const Error& error) {
  return service::FailureWordsForPlayer(error, "the account service");
}

}  // namespace

Json ToJson(const LoginResult& r) {
  return Json{{"name", r.name},
              {"session_key", r.sessionKey},
              {"war3version", r.war3Version},
              {"error", r.error}};
}

Result<LoginResult> GetLoginResult(UiContext& ui, const std::string& username,
                                   const std::string& password) {
  using enum service::AccountHost;
  std::vector<service::AccountHost> hosts{kAccount, kWeb};
  // The last host is plain HTTP: the password would cross the network readable by anyone on
  // the way, so it is tried only when the user chose to allow that.
  if (ReadSettings(ui).allowPlainLogin) hosts.push_back(kAccountFallback);
  return FirstAnswer<LoginResult>(ui, service::AccountRequest::kLogin, hosts, {username, password},
                                  ParseLogin);
}

Result<std::string> GetSignupResult(const UiContext& ui, const std::string& username,
                                    const std::string& password) {
  using enum service::AccountHost;
  // Signup stays with these two hosts; the plain HTTP fallback is not used here even when
  // allowPlainLogin is set.
  return FirstAnswer<std::string>(ui, service::AccountRequest::kSignup, {kAccount, kWeb},
                                  {username, password}, ParseError);
}

ApiReply HandleLogin(UiContext& ui, const Form& form) {
  if (ui.session.Login()) return ErrorResponse(kAlreadyLoggedIn);
  auto result = GetLoginResult(ui, FormValue(form, "username"), FormValue(form, "password"));
  if (!result) return ErrorResponse(fmt::format("Error logging in: {}.", InWords(result.error())));
  if (!result->error.empty())
    return ErrorResponse(fmt::format("Error logging in: {}.", result->error));
  if (result->sessionKey == 0) return ErrorResponse("Error logging in: failed to login.");
  Log("[ui] login succeeded: name={} war3version={}", result->name, result->war3Version);
  auto started = ui.session.Start(*result, ReadSettings(ui));
  if (!started) {
    Log("error starting host: {}", started.error().message);
    ui.fatal("the advertiser could not start");  // without it the program cannot do its job
    return ErrorResponse(fmt::format("Error logging in: {}.", started.error().message));
  }
  if (*started == LoginSession::Started::kAlreadyLoggedIn) return ErrorResponse(kAlreadyLoggedIn);
  return RespondJSON(ToJson(*result));
}

ApiReply HandleSignup(UiContext& ui, const Form& form) {
  auto result = GetSignupResult(ui, FormValue(form, "username"), FormValue(form, "password"));
  if (!result) return ErrorResponse(fmt::format("Error signing up: {}.", InWords(result.error())));
  if (!result->empty()) return ErrorResponse(fmt::format("Error signing up: {}.", *result));
  Log("[ui] ... account created successfully!");
  return SuccessResponse();
}

ApiReply HandleValidate(UiContext& ui, const Form& form) {
  std::optional<LoginResult> login = ui.session.Login();
  if (!login) return ErrorResponse("Error validating account: not logged in.");
  service::Reply body = ui.network.Validate(login->Account(), FormValue(form, "key"));
  Log("[ui] sent a validation request for {}", login->name);
  if (!body && body.error().code == ErrorCode::kUnauthorized) ui.session.SessionRefused();
  Result<std::string> error = body ? ParseError(*body) : std::unexpected(body.error());
  if (!error)
    return ErrorResponse(fmt::format("Error validating account: {}.", InWords(error.error())));
  if (!error->empty()) return ErrorResponse(fmt::format("Error validating account: {}.", *error));
  Log("[ui] ... no errors with validation request");
  return SuccessResponse();
}

}  // namespace quorvane::api
