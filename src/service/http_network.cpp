// The network's web services over HTTP(S).
#include "service/http_network.h"

#include <ctime>

#include "base/hex.h"
#include "base/log.h"
#include "service/reply_limits.h"

namespace quorvane::service {
namespace {

// Login and signup send this same form. The values go in raw, and the escaping comes with the
// posting: "p w" leaves as "p+w".
Form CredentialsForm(const Credentials& credentials) {
  return {{"password", credentials.password}, {"username", credentials.username}};
}

// The account service's own refusal: a JSON object whose "error" says why.
bool IsRefusal(const std::string& body) {
  // Text that is no JSON, or nests too deep, comes back discarded. That is no object, so an HTML
  // error page is never taken for a refusal.
  auto json = ParseBoundedJson(body).value;
  if (!json.is_object()) return false;
  auto error = json.find("error");
  // The type is checked before get, which would throw on a number or null. An empty reason does
  // not count: {"error":""} with a 500 stays a failure.
  return error != json.end() && error->is_string() && !error->get<std::string>().empty();
}

// Only a 2xx answer is an answer: an error page of a proxy or of a failing service is no list
// and no reply, and fails like a fetch that got nothing ("HTTP 503"). An account service that
// refuses with another status and says why in its JSON has answered.
Reply Answer(Result<HttpResponse> response, bool refusalCounts) {
  // A request that got no answer keeps its own error, code and text unchanged.
  if (!response) return std::unexpected(response.error());
  bool ok = response->status >= 200 && response->status <= 299;
  if (!ok && !(refusalCounts && IsRefusal(response->body))) {
    auto code = response->status == 401 ? ErrorCode::kUnauthorized : ErrorCode::kOther;
    auto failed = Fail("HTTP " + std::to_string(response->status), code);
    // The response ends here, so the wait the server asked for must travel with the error.
    failed.error().retryAfter = response->retryAfter;
    return failed;
  }
  return std::move(response->body);
}

}  // namespace

HttpNetwork::HttpNetwork(const Endpoints& endpoints, const HttpClient& client, const Clock& clock)
    : endpoints_(endpoints), client_(client), clock_(clock) {}

Reply HttpNetwork::Login(AccountHost host, const Credentials& credentials) const {
  return post(Where(AccountRequest::kLogin, host), CredentialsForm(credentials));
}

Reply HttpNetwork::Signup(AccountHost host, const Credentials& credentials) const {
  return post(Where(AccountRequest::kSignup, host), CredentialsForm(credentials));
}

Reply HttpNetwork::Validate(const Account& account, const std::string& key) const {
  return post(Url(endpoints_.account, paths::kValidate),
              {{"key", key},
               {"sessionkey", std::to_string(account.sessionKey)},
               {"username", account.name}});
}

Reply HttpNetwork::JsonGameList() const {
  return feed(Url(endpoints_.account, paths::kJsonGameList));
}

Reply HttpNetwork::Version() const {
  return get(Url(endpoints_.web, paths::kVersion), kMaxReplyBytes);
}

Reply HttpNetwork::Motd() const { return get(Url(endpoints_.web, paths::kMotd), kMaxReplyBytes); }

Reply HttpNetwork::TextGameList() const {
  // A list longer than the bound keeps its first records: those that came whole.
  auto url = Url(endpoints_.web, paths::kTextGameList);
  // `true` asks for the first part of a list past the bound, where the other feeds fail.
  auto response = getFeed(url, kMaxListBytes, true);
  if (response && response->cut) {
    // With 291-byte records, 4194304 bytes hold 14413 whole ones (4194183 bytes), and the 121
    // bytes of the next are dropped. Without a newline rfind gives npos, and npos + 1 wraps to 0.
    response->body.resize(response->body.rfind('\n') + 1);  // none whole: nothing
    // exchange gives the earlier value, so one caller alone logs, even when several find the list
    // cut at once.
    if (!textListCut_.exchange(true)) {
      Log("[poller] the text game list is longer than {} bytes; the records within them are kept",
          kMaxListBytes);
    }
  }
  // Kept after the trimming, so that a later 304 gives back whole records, and before Answer moves
  // the body away.
  keep(url, response);
  return Answer(std::move(response), false);
}

Reply HttpNetwork::ThirdPartyBots() const {
  return feed(Url(endpoints_.web, paths::kThirdPartyBots));
}

Reply HttpNetwork::GameSlots(const std::string& gameId) const {
  // The time keeps caches on the way from answering an older table.
  return get(Url(endpoints_.web, paths::kGameSlots) + "?id=" + EscapeQueryValue(gameId) +
                 "&time=" + std::to_string(std::chrono::system_clock::to_time_t(clock_.WallNow())),
             kMaxSlotsBytes);
}

Reply HttpNetwork::AllGames() const { return feed(Url(endpoints_.gameinfo, paths::kAllGames)); }

void HttpNetwork::Announce(const Account& account, const Announcement& game) const {
  (void)post(Url(endpoints_.account, paths::kAnnounce),
             {{"username", account.name},
              {"sessionkey", std::to_string(account.sessionKey)},
              {"hostcounter", std::to_string(game.hostCounter)},
              {"entrykey", std::to_string(game.entryKey)},
              {"gamename", game.gamename},
              {"statstring", EncodeHexLower(game.statString)},
              {"port", std::to_string(game.port)},
              {"mapgametype", std::to_string(game.mapGameType)}});
}

void HttpNetwork::SpoofCheck(const Account& account, const std::string& gamename) const {
  (void)post(Url(endpoints_.account, paths::kSpoofCheck),
             {{"username", account.name},
              {"sessionkey", std::to_string(account.sessionKey)},
              {"gamename", gamename}});
}

std::string HttpNetwork::Where(AccountRequest request, AccountHost host) const {
  return Url(base(host), request == AccountRequest::kLogin ? paths::kLogin : paths::kSignup);
}

// The new network starts with no kept answers, so its first request for each feed is
// unconditional. It refers to the same endpoints, which must outlive it too.
std::unique_ptr<Network> HttpNetwork::ForTask(TaskLimits limits, const StopSignal& stop) const {
  auto client = std::make_unique<const HttpClient>(limits.whole, &stop, limits.silence);
  auto network = std::make_unique<HttpNetwork>(endpoints_, *client);
  // Moving the pointer leaves the client where it is, so the reference the network took above
  // stays valid.
  network->ownClient_ = std::move(client);
  return network;
}

const std::string& HttpNetwork::base(AccountHost host) const {
  switch (host) {
    case AccountHost::kWeb:
      return endpoints_.web;
    case AccountHost::kAccountFallback:
      return endpoints_.accountFallback;
    case AccountHost::kAccount:
      break;
  }
  return endpoints_.account;
}

// For answers asked for whole each time: no validators are sent and nothing is kept.
Reply HttpNetwork::get(const std::string& url, size_t maxBytes) const {
  return Answer(client_.Get(url, maxBytes), false);
}

Reply HttpNetwork::feed(const std::string& url) const {
  auto response = getFeed(url, kMaxListBytes);
  keep(url, response);
  return Answer(std::move(response), false);
}

// Gives the answer as the client got it, whatever its status, except that a 304 is replaced by the
// kept answer. Callers pass the result to keep() and then to Answer().
Result<HttpResponse> HttpNetwork::getFeed(const std::string& url, size_t maxBytes,
                                          bool first) const {
  HttpValidators ask;
  {
    // Only the validators are copied out, and the lock ends before the request, so a slow server
    // holds up no other feed.
    MutexLock lock(keptMu_);
    if (auto it = kept_.find(url); it != kept_.end()) ask = it->second.validators;
  }
  const HttpValidators* ifChanged = ask.Empty() ? nullptr : &ask;
  auto response =
      first ? client_.GetFirst(url, maxBytes, ifChanged) : client_.Get(url, maxBytes, ifChanged);
  if (!response || response->status != 304 || ifChanged == nullptr) return response;
  // Unchanged: the answer kept is the answer.
  MutexLock lock(keptMu_);
  // Looked up again because the lock was free during the request: another thread may have replaced
  // or erased the entry. If it is gone, the 304 itself goes back and Answer fails it as "HTTP
  // 304".
  auto it = kept_.find(url);
  if (it == kept_.end()) return response;
  HttpResponse same;
  // Reported as 200 so that keep() and Answer() take it for a good answer.
  same.status = 200;
  same.body = it->second.body;
  same.cut = it->second.cut;
  // Without these, keep() would erase the entry just used.
  same.validators = it->second.validators;
  return same;
}

void HttpNetwork::keep(const std::string& url, const Result<HttpResponse>& response) const {
  // A failed request leaves the earlier entry alone: after a 503 the next request still sends its
  // validators.
  if (!response || response->status < 200 || response->status > 299) return;
  MutexLock lock(keptMu_);
  if (response->validators.Empty()) {
    // Nothing to ask with next time, and the old validators belong to an older answer.
    kept_.erase(url);
  } else {
    kept_[url] = Kept{response->validators, response->body, response->cut};
  }
}

// Posts go to the account service's requests, so a refusal with its reason counts as an answer
// here, whatever its status.
Reply HttpNetwork::post(const std::string& url, const Form& form) const {
  return Answer(client_.PostForm(url, form, kMaxReplyBytes), true);
}

}  // namespace quorvane::service
