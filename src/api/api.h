// The local JSON API's common pieces: the reply a handler builds and the two common reply
// records. A request's values come with FormValue (net/form.h).
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "json/json.h"
#include "net/form.h"

namespace quorvane::api {

struct ApiReply {
  int status = 200;
  std::string contentType;
  std::string body;
  // In place of `body`: one that many answers share, not copied for each of them.
  std::shared_ptr<const std::string> sharedBody;
  std::vector<std::pair<std::string, std::string>> headers;
  // Runs once the answer has been written: what would cut the connection (a quit) waits for it.
  std::function<void()> afterAnswer;
};

// Compact JSON in declaration order, "application/json", status 200 also for errors. Text that
// is not valid UTF-8 is written with replacement characters rather than failing the reply.
ApiReply RespondJSON(const Json& value);
ApiReply ErrorResponse(const std::string& error);
ApiReply SuccessResponse();

}  // namespace quorvane::api
