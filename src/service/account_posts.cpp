// Posts to the account service that nobody waits for.
#include "service/account_posts.h"

namespace quorvane::service {

void AccountPosts::PostAndForget(std::string_view path, const Form& form) const {
  const HttpClient& http = client != nullptr ? *client : AccountPostClient();
  Endpoints where = endpoints ? *endpoints : Endpoints::FromEnvironment();
  (void)http.PostForm(Url(where.account, path), form);
}

}  // namespace quorvane::service
