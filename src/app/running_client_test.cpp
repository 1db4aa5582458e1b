// Another start of the program hands the running client's key to nobody who cannot prove that
// they hold it: once the client has let its port go, another local user may be listening there.
#include "app/running_client.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <thread>

#include "crypto/key_proof.h"
#include "crypto/random.h"
#include "net/socket.h"
#include "testkit/ui_fixture.h"

namespace quorvane::app {

using page::ClientProofPurpose;
using page::kChallengeHeader;
using page::kClientProofHeader;
using page::kServerProofHeader;
using testkit::UiFixture;
namespace {

constexpr auto kLimit = std::chrono::seconds(2);

// Another user's server on a port of loopback: it answers every request with `answer` and keeps
// what it was sent.
class Impostor {
 public:
  explicit Impostor(std::string answer) : answer_(std::move(answer)) {
    listener_ = std::move(*TcpListener::Listen(0, Ipv4::Loopback()));
    thread_ = std::jthread([this] { serve(); });
  }
  ~Impostor() { listener_->Close(); }
  std::string Launch(const std::string& key) const {
    return "http://127.0.0.1:" + std::to_string(listener_->Port()) + "/#key=" + key;
  }
  std::string Heard() {
    std::lock_guard lock(mu_);
    return heard_;
  }

 private:
  void serve() {
    while (auto client = listener_->Accept()) {
      (*client)->SetReadDeadline(std::chrono::steady_clock::now() + kLimit);
      std::array<std::uint8_t, 4096> buffer{};
      auto n = (*client)->ReadSome(buffer);
      if (n && *n > 0) {
        std::lock_guard lock(mu_);
        heard_.append(reinterpret_cast<const char*>(buffer.data()), *n);
      }
      (void)(*client)->WriteAll(
          std::span(reinterpret_cast<const std::uint8_t*>(answer_.data()), answer_.size()));
    }
  }

  std::string answer_;
  std::unique_ptr<TcpListener> listener_;
  std::mutex mu_;
  std::string heard_;
  std::jthread thread_;
};

TEST(RunningClient, TheClientsOwnServerProvesItselfAndQuits) {
  UiFixture f;
  std::atomic<bool> quitting = false;
  f.ui.quit = [&] { quitting = true; };
  EXPECT_TRUE(ProveRunningClient(f.server.LaunchUrl(), kLimit));
  std::string wrongKey(f.server.Key().size(), '0');
  auto stranger = "http://127.0.0.1:" + std::to_string(f.server.Port()) + "/#key=" + wrongKey;
  EXPECT_FALSE(ProveRunningClient(stranger, kLimit));
  EXPECT_FALSE(AskToQuit(stranger, kLimit));
  EXPECT_FALSE(quitting.load());
  EXPECT_TRUE(AskToQuit(f.server.LaunchUrl(), kLimit));
  EXPECT_TRUE(quitting.load());
}

// A proof is good once, for the request it was made for, and the server proves the key only to a
// client whose proof checked: a caught proof cannot be sent again, nor moved to another route, and
// a stranger's challenge gets no answer it could relay.
TEST(RunningClient, AProofIsGoodOnceForItsOwnRequest) {
  UiFixture f;
  std::atomic<int> quits = 0;
  f.ui.quit = [&] { ++quits; };
  const std::string challenge(32, 'c');
  auto proofFor = [&](const std::string& method, const std::string& path) {
    return *KeyProof(f.server.Key(), ClientProofPurpose(method, path), challenge);
  };
  auto ask = [&](const std::string& method, const std::string& path, const std::string& proof) {
    httplib::Client c(f.url);
    httplib::Headers h{{kChallengeHeader, challenge}, {kClientProofHeader, proof}};
    return method == "GET" ? c.Get(path, h) : c.Post(path, h, "", "text/plain");
  };
  const std::string serverProof = *KeyProof(f.server.Key(), "server", challenge);

  // A stranger with a challenge and no proof: refused, and nothing proven to them.
  auto stranger = ask("GET", "/version", std::string(64, '0'));
  EXPECT_EQ(stranger->status, 403);
  EXPECT_FALSE(stranger->has_header(kServerProofHeader));

  auto first = ask("GET", "/version", proofFor("GET", "/version"));
  EXPECT_EQ(first->status, 200);
  EXPECT_EQ(first->get_header_value(kServerProofHeader), serverProof);
  EXPECT_EQ(ask("GET", "/version", proofFor("GET", "/version"))->status, 403);  // replayed
  // Moved: a proof made for one request, sent as another (with a fresh challenge each time).
  for (const auto& [method, path] :
       {std::pair{"POST", "/quit"}, std::pair{"POST", "/get-config"}}) {
    std::string fresh = RandomHex(16).value();
    httplib::Client c(f.url);
    httplib::Headers h{{kChallengeHeader, fresh},
                       {kClientProofHeader,
                        *KeyProof(f.server.Key(), ClientProofPurpose("GET", "/version"), fresh)}};
    auto moved = c.Post(path, h, "", "text/plain");
    EXPECT_EQ(moved->status, 403) << path;
    EXPECT_FALSE(moved->has_header(kServerProofHeader)) << path;
  }
  EXPECT_EQ(quits, 0);
}

// The impostor agrees to everything, and may even echo the challenge's headers back: it is not
// believed, and never learns the key.
TEST(RunningClient, AServerThatCannotProveTheKeyIsToldNothing) {
  const std::string key(32, 'a');
  for (const std::string& answer :
       {std::string("HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"),
        std::string("HTTP/1.1 200 OK\r\nX-Quorvane-Server-Proof: ") + std::string(64, '0') +
            "\r\nContent-Length: 0\r\n\r\n",
        std::string()}) {
    Impostor impostor(answer);
    auto proven = ProveRunningClient(impostor.Launch(key), kLimit);
    auto quit = AskToQuit(impostor.Launch(key), kLimit);
    ASSERT_FALSE(proven);
    ASSERT_FALSE(quit);
    if (!answer.empty()) {
      EXPECT_NE(quit.error().message.find("is not this user's Quorvane"), std::string::npos)
          << quit.error().message;
    }
    EXPECT_NE(impostor.Heard().find("/quit"), std::string::npos);
    EXPECT_EQ(impostor.Heard().find(key), std::string::npos) << impostor.Heard();
  }
}

}  // namespace
}  // namespace quorvane::app
