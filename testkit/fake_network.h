// The network's web services in memory, for tests of what the program does with their answers:
// each request answers what the test set for it (a body, or a failure) and is recorded. The
// networks ForTask makes share the answers and the record; their requests fail once their stop
// is signalled.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "service/network.h"

namespace quorvane::testkit {

class FakeNetwork final : public service::Network {
 public:
  enum class Request {
    kLogin,
    kSignup,
    kValidate,
    kJsonGameList,
    kVersion,
    kMotd,
    kTextGameList,
    kThirdPartyBots,
    kGameSlots,
    kAllGames,
    kAnnounce,
    kSpoofCheck,
  };

  struct Call {
    Request request;
    std::optional<service::AccountHost> host;  // of a login or a signup
    std::string account;  // the user or account named, when the request names one
    std::string subject;  // the validation key, the game's id or the game's name
    std::optional<service::Announcement> announcement;
  };

  FakeNetwork();

  // What `request` answers from now on (sent to `host`, for a login or a signup). A request
  // nobody set an answer for fails.
  void Set(Request request, service::Reply reply);
  void Set(Request request, service::AccountHost host, service::Reply reply);

  std::vector<Call> Calls() const;
  size_t Count(Request request) const;
  // Waits until `request` was made at least `count` times.
  bool WaitFor(Request request, size_t count,
               std::chrono::milliseconds limit = std::chrono::seconds(5)) const;

  service::Reply Login(service::AccountHost host,
                       const service::Credentials& credentials) const override;
  service::Reply Signup(service::AccountHost host,
                        const service::Credentials& credentials) const override;
  service::Reply Validate(const service::Account& account, const std::string& key) const override;
  service::Reply JsonGameList() const override;
  service::Reply Version() const override;
  service::Reply Motd() const override;
  service::Reply TextGameList() const override;
  service::Reply ThirdPartyBots() const override;
  service::Reply GameSlots(const std::string& gameId) const override;
  service::Reply AllGames() const override;
  void Announce(const service::Account& account, const service::Announcement& game) const override;
  void SpoofCheck(const service::Account& account, const std::string& gamename) const override;
  std::string Where(service::AccountRequest request, service::AccountHost host) const override;
  std::unique_ptr<service::Network> ForTask(service::TaskLimits limits,
                                            const StopSignal& stop) const override;

 private:
  struct State;
  FakeNetwork(std::shared_ptr<State> state, const StopSignal* stop);
  service::Reply answer(Call call) const;

  std::shared_ptr<State> state_;
  const StopSignal* stop_ = nullptr;  // a task's network: none before ForTask
};

}  // namespace quorvane::testkit
