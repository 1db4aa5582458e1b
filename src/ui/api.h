// The local JSON API's common pieces: a request's form values, the reply a handler builds, and
// the two common reply records.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "platform/form.h"

namespace quorvane::ui {

using Json = nlohmann::ordered_json;

struct ApiReply {
  int status = 200;
  std::string contentType;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
};

// Compact JSON in declaration order, "application/json", status 200 also for errors. Text that
// is not valid UTF-8 is written with replacement characters rather than failing the reply.
ApiReply RespondJSON(const Json& value);
ApiReply ErrorResponse(const std::string& error);
ApiReply SuccessResponse();

// The first value of `key` in the URL-encoded body; the empty text when missing.
std::string FormValue(const Form& form, const std::string& key);

}  // namespace quorvane::ui
