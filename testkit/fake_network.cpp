// The network's web services in memory.
#include "testkit/fake_network.h"

#include <condition_variable>
#include <mutex>

namespace quorvane::testkit {

using service::AccountHost;
using service::Reply;

// Answers each web request from a table the test fills, and records the request so that the test
// can count it or wait for it. The request methods all build a Call and pass it to answer(), which
// looks up the reply and notifies waiters. The table and the record sit in one shared state, so a
// network made by ForTask sees answers set later on the original, and its calls show up there too.
struct FakeNetwork::State {
  mutable std::mutex mu;
  mutable std::condition_variable changed;
  // Keyed by the request and, for logins and signups, the host it went to.
  std::map<std::pair<Request, std::optional<AccountHost>>, Reply> answers;
  std::vector<Call> calls;

  // The caller must hold `mu`: WaitFor runs this inside its wait, where taking the lock again
  // would deadlock.
  size_t CountLocked(Request request) const {
    size_t n = 0;
    for (const Call& call : calls) n += call.request == request;
    return n;
  }
};

FakeNetwork::FakeNetwork() : state_(std::make_shared<State>()) {}

FakeNetwork::FakeNetwork(std::shared_ptr<State> state, const StopSignal* stop)
    : state_(std::move(state)), stop_(stop) {}

void FakeNetwork::Set(Request request, Reply reply) {
  std::lock_guard lock(state_->mu);
  // Stored without a host, so it serves only calls that carry none. Login and Signup look up
  // {request, host}, and their replies have to be set with the overload below.
  state_->answers.insert_or_assign({request, std::nullopt}, std::move(reply));
}

void FakeNetwork::Set(Request request, AccountHost host, Reply reply) {
  std::lock_guard lock(state_->mu);
  state_->answers.insert_or_assign({request, host}, std::move(reply));
}

std::vector<FakeNetwork::Call> FakeNetwork::Calls() const {
  std::lock_guard lock(state_->mu);
  return state_->calls;
}

size_t FakeNetwork::Count(Request request) const {
  std::lock_guard lock(state_->mu);
  return state_->CountLocked(request);
}

bool FakeNetwork::WaitFor(Request request, size_t count, std::chrono::milliseconds limit) const {
  std::unique_lock lock(state_->mu);
  // Counts from the first call ever recorded, so it returns at once when enough were made before
  // the wait began.
  return state_->changed.wait_for(lock, limit,
                                  [&] { return state_->CountLocked(request) >= count; });
}

Reply FakeNetwork::answer(Call call) const {
  // A stopped task's call fails before it is recorded, so neither Count nor WaitFor sees it.
  if (stop_ != nullptr && stop_->Stopped()) return Fail("stopped", ErrorCode::kClosed);
  std::lock_guard lock(state_->mu);
  auto it = state_->answers.find({call.request, call.host});
  Reply reply = it != state_->answers.end() ? it->second : Fail("no answer set");
  // Recorded even when no answer was set, and moved only after the lookup above has read its
  // fields.
  state_->calls.push_back(std::move(call));
  state_->changed.notify_all();
  return reply;
}

Reply FakeNetwork::Login(AccountHost host, const service::Credentials& credentials) const {
  return answer({.request = Request::kLogin, .host = host, .account = credentials.username});
}

Reply FakeNetwork::Signup(AccountHost host, const service::Credentials& credentials) const {
  return answer({.request = Request::kSignup, .host = host, .account = credentials.username});
}

Reply FakeNetwork::Validate(const service::Account& account, const std::string& key) const {
  return answer({.request = Request::kValidate, .account = account.name, .subject = key});
}

Reply FakeNetwork::JsonGameList() const { return answer({.request = Request::kJsonGameList}); }
Reply FakeNetwork::Version() const { return answer({.request = Request::kVersion}); }
Reply FakeNetwork::Motd() const { return answer({.request = Request::kMotd}); }
Reply FakeNetwork::TextGameList() const { return answer({.request = Request::kTextGameList}); }
Reply FakeNetwork::ThirdPartyBots() const { return answer({.request = Request::kThirdPartyBots}); }
Reply FakeNetwork::AllGames() const { return answer({.request = Request::kAllGames}); }

Reply FakeNetwork::GameSlots(const std::string& gameId) const {
  return answer({.request = Request::kGameSlots, .subject = gameId});
}

void FakeNetwork::Announce(const service::Account& account,
                           const service::Announcement& game) const {
  (void)answer({.request = Request::kAnnounce,
                .account = account.name,
                .subject = game.gamename,
                .announcement = game});
}

void FakeNetwork::SpoofCheck(const service::Account& account, const std::string& gamename) const {
  (void)answer({.request = Request::kSpoofCheck, .account = account.name, .subject = gamename});
}

std::string FakeNetwork::Where(service::AccountRequest request, AccountHost host) const {
  // Indexed by the numeric value of AccountHost, so the names must keep the order of its
  // enumerators: value 1 with kLogin gives "fake web login".
  static constexpr const char* kHosts[] = {"account", "web", "fallback"};
  return std::string("fake ") + kHosts[static_cast<int>(host)] +
         (request == service::AccountRequest::kLogin ? " login" : " signup");
}

std::unique_ptr<service::Network> FakeNetwork::ForTask(service::TaskLimits,
                                                       const StopSignal& stop) const {
  // The new network shares the state but holds only a pointer to `stop`, which must therefore
  // outlive it. The limits are ignored.
  return std::unique_ptr<service::Network>(new FakeNetwork(state_, &stop));
}

}  // namespace quorvane::testkit
