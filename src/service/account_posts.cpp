// Posts to the account service that nobody waits for.
#include "service/account_posts.h"

namespace quorvane::service {

void AccountPosts::PostAndForget(std::string_view path, const Form& form) const {
  if (client != nullptr) (void)client->PostForm(Url(endpoints.account, path), form);
}

}  // namespace quorvane::service
