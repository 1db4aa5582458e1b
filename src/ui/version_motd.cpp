// The version check and the message of the day.
#include "ui/version_motd.h"

#include "platform/text.h"
#include "service/reply_limits.h"
#include "tables/server_tables.h"

namespace quorvane::ui {
ApiReply HandleVersion(UiContext& ui, const Form&) {
  auto response = ui.http.Get(service::Url(ui.endpoints.web, service::paths::kVersion),
                              service::kMaxReplyBytes);
  // A failed request has to leave here, since the lines below read the reply's body.
  if (!response) return ErrorResponse("version check failed: " + response.error().message);
  std::string_view text = TrimSpace(response->body);
  // Text that is not a number counts as 0, so a broken reply never announces an update. With a
  // built-in version of 5, a published 6 gives false, while 5 and "oops" give true.
  std::int64_t published = ParseInteger<std::int64_t>(text).value_or(0);
  return RespondJSON(Json{{"up_to_date", published <= tables::kVersion}});
}

ApiReply HandleMotd(UiContext& ui, const Form&) {
  auto response =
      ui.http.Get(service::Url(ui.endpoints.web, service::paths::kMotd), service::kMaxReplyBytes);
  // A failed request gives an empty message rather than an error, so the page cannot tell it from
  // a day without one.
  std::string motd = response ? std::string(TrimSpace(response->body)) : "";
  return RespondJSON(Json{{"motd", motd}});
}

}  // namespace quorvane::ui
