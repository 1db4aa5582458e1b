// The local JSON API's common pieces.
#include "api/api.h"

namespace quorvane::api {

// Indent -1 keeps the output on one line and false leaves non-ASCII text unescaped; the default
// error handler would throw on invalid UTF-8.
ApiReply RespondJSON(const Json& value) {
  return ApiReply{200,
                  "application/json",
                  value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace),
                  {}};
}

ApiReply ErrorResponse(const std::string& error) { return RespondJSON(Json{{"error", error}}); }

ApiReply SuccessResponse() { return RespondJSON(Json{{"success", true}}); }

}  // namespace quorvane::api
