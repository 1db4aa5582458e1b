// The network's web services over HTTP(S): the hosts of `Endpoints`, the paths the services
// serve, URL-encoded forms, and each answer bounded by what it can carry.
#pragma once

#include <atomic>
#include <map>
#include <memory>

#include "base/clock.h"
#include "base/mutex.h"
#include "net/http_client.h"
#include "service/endpoints.h"
#include "service/network.h"

namespace quorvane::service {

class HttpNetwork final : public Network {
 public:
  // Both must outlive the network; the endpoints are read at each request, so a change to them
  // takes effect at the next one.
  HttpNetwork(const Endpoints& endpoints, const HttpClient& client,
              const Clock& clock = SystemClock());
  HttpNetwork(Endpoints&&, const HttpClient&, const Clock& = SystemClock()) = delete;
  HttpNetwork(const Endpoints&, HttpClient&&, const Clock& = SystemClock()) = delete;

  Reply Login(AccountHost host, const Credentials& credentials) const override;
  Reply Signup(AccountHost host, const Credentials& credentials) const override;
  Reply Validate(const Account& account, const std::string& key) const override;
  Reply JsonGameList() const override;
  Reply Version() const override;
  Reply Motd() const override;
  Reply TextGameList() const override;
  Reply ThirdPartyBots() const override;
  Reply GameSlots(const std::string& gameId) const override;
  Reply AllGames() const override;
  void Announce(const Account& account, const Announcement& game) const override;
  void SpoofCheck(const Account& account, const std::string& gamename) const override;
  std::string Where(AccountRequest request, AccountHost host) const override;
  std::unique_ptr<Network> ForTask(TaskLimits limits, const StopSignal& stop) const override;

 private:
  const std::string& base(AccountHost host) const;
  Reply get(const std::string& url, size_t maxBytes) const;
  // A feed of at most kMaxListBytes, asked for conditionally (getFeed) and its answer kept.
  Reply feed(const std::string& url) const;
  // A feed asked for conditionally: the service's 304 gives back the answer kept for the URL
  // (marked as not cut unless it was). `first`: a long answer keeps its first part.
  Result<HttpResponse> getFeed(const std::string& url, size_t maxBytes, bool first = false) const;
  // Keeps a feed's good answer with its validators, for the next conditional request.
  void keep(const std::string& url, const Result<HttpResponse>& response) const;
  Reply post(const std::string& url, const Form& form) const;

  const Endpoints& endpoints_;
  const HttpClient& client_;
  const Clock& clock_;
  std::unique_ptr<const HttpClient> ownClient_;   // a task's network owns its client
  mutable std::atomic<bool> textListCut_{false};  // said once that the text list was cut
  struct Kept {
    HttpValidators validators;
    std::string body;
    bool cut = false;
  };
  mutable Mutex keptMu_;
  mutable std::map<std::string, Kept> kept_ GUARDED_BY(keptMu_);  // by URL
};

}  // namespace quorvane::service
