// The version check and the message of the day.
#include "api/version_motd.h"

#include "base/text.h"
#include "service/failure_words.h"
#include "tables/server_tables.h"

namespace quorvane::api {
ApiReply HandleVersion(UiContext& ui, const Form&) {
  service::Reply body = ui.network.Version();
  if (!body) {
    return ErrorResponse("version check failed: " +
                         service::FailureWordsForPlayer(body.error(), "the web site"));
  }
  std::string_view text = TrimSpace(*body);
  // Text that is no integer counts as 0 rather than as an error.
  std::int64_t published = ParseInteger<std::int64_t>(text).value_or(0);
  // A program ahead of the published number is up to date too; only a higher published number
  // gives false.
  return RespondJSON(Json{{"up_to_date", published <= tables::kVersion}});
}

ApiReply HandleMotd(UiContext& ui, const Form&) {
  service::Reply body = ui.network.Motd();
  // A failed fetch gives the same empty text as an empty message, so the page gets no error from
  // here.
  std::string motd = body ? std::string(TrimSpace(*body)) : "";
  return RespondJSON(Json{{"motd", motd}});
}

}  // namespace quorvane::api
