// Posts to the account service that nobody waits for.
#include "service/account_posts.h"

#include "service/reply_limits.h"

namespace quorvane::service {

void AccountPosts::PostAndForget(std::string_view path, const Form& form) const {
  if (client != nullptr) (void)client->PostForm(Url(endpoints.account, path), form, kMaxReplyBytes);
}

}  // namespace quorvane::service
