/*
 * Finds out whether another instance holds the lock, and talks to that instance over loopback
 * HTTP. The lock file's outcome steers everything: taking the lock means nobody runs, while
 * failing to take it yields the other instance's published address. That address is split into
 * port and key, a fresh challenge is drawn, and both sides' proofs are computed before a
 * connection is opened. An answer reaches the callers only after its proof header has matched, so
 * they may read its status line as the client's own word.
 */
#include "app/running_client.h"

#include <array>
#include <string_view>
#include <thread>

#include "base/console.h"
#include "base/text.h"
#include "crypto/key_proof.h"
#include "crypto/random.h"
#include "desktop/instance_lock.h"
#include "net/socket.h"
#include "page/ui_server.h"

namespace quorvane::app {

using page::ClientProofPurpose;
using page::kChallengeHeader;
using page::kClientProofHeader;
using page::kServerProofHeader;
namespace {

constexpr std::string_view kLaunchPrefix = "http://127.0.0.1:";
constexpr std::string_view kKeyMark = "/#key=";

// Reads until the server closes; an answer longer than this is not the client's.
constexpr size_t kMaxAnswer = 4096;

Result<std::string> Exchange(int port, const std::string& request, Duration limit) {
  auto connection = TcpConnection::Connect(Ipv4::Loopback(), port, limit);
  if (!connection) return std::unexpected(connection.error());
  auto& c = **connection;
  c.SetWriteLimit(limit);
  // One deadline covers all the reads together, so a server that trickles bytes cannot stretch the
  // wait. It starts before the write, whose time therefore counts against it.
  c.SetReadDeadline(std::chrono::steady_clock::now() + limit);
  auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(request.data()), request.size());
  if (auto written = c.WriteAll(bytes); !written) return std::unexpected(written.error());
  std::string answer;
  std::array<std::uint8_t, 1024> buffer{};
  // The size is checked before each read, so the answer may overshoot: at 4095 bytes one more read
  // can bring it to 5119.
  while (answer.size() < kMaxAnswer) {
    auto n = c.ReadSome(buffer);
    if (!n) return std::unexpected(n.error());
    if (*n == 0) break;
    answer.append(reinterpret_cast<const char*>(buffer.data()), *n);
  }
  return answer;
}

// The published address, taken apart.
struct Launch {
  int port = 0;
  std::string key;
};

Result<Launch> ParseLaunch(const std::string& launch) {
  auto mark = launch.find(kKeyMark);
  if (!launch.starts_with(kLaunchPrefix) || mark == std::string::npos) {
    return Fail("the running client published no page address");
  }
  auto port = ParseInteger<std::uint16_t>(
      std::string_view(launch).substr(kLaunchPrefix.size(), mark - kLaunchPrefix.size()));
  std::string key = launch.substr(mark + kKeyMark.size());
  bool keyIsHex = !key.empty() && key.find_first_not_of("0123456789abcdef") == std::string::npos;
  if (!port || *port == 0 || !keyIsHex) return Fail("the running client's address is not valid");
  return Launch{*port, std::move(key)};
}

// The value of header `name` in the head of `answer`, or empty.
std::string HeaderOf(const std::string& answer, std::string_view name) {
  std::string_view head(answer);
  // Without a blank line the find gives npos, and the whole answer counts as head.
  head = head.substr(0, head.find("\r\n\r\n"));
  std::string wanted = LowerAscii(name) + ":";
  for (std::string_view line : Split(head, '\n')) {
    // Splitting at '\n' leaves a '\r' on each line, which must go before the value is compared.
    std::string_view trimmed = TrimSpace(line);
    if (LowerAscii(trimmed.substr(0, wanted.size())) == wanted) {
      return std::string(TrimSpace(trimmed.substr(wanted.size())));
    }
  }
  return {};
}

// Sends `method path` to the server at `launch` with a proof of its key in place of the key,
// and returns the answer once the server has proven that it knows the key too.
Result<std::string> AskProving(const std::string& launch, const std::string& method,
                               const std::string& path, Duration limit) {
  auto parsed = ParseLaunch(launch);
  if (!parsed) return std::unexpected(parsed.error());
  auto challenge = RandomHex(16);
  if (!challenge) return std::unexpected(challenge.error());
  // The two proofs differ in purpose, so a server that merely echoes the client's proof does not
  // match the expected one.
  auto mine = KeyProof(parsed->key, ClientProofPurpose(method, path), *challenge);
  auto theirs = KeyProof(parsed->key, "server", *challenge);
  if (!mine || !theirs) return Fail("no proof of the key could be made");
  std::string host = "127.0.0.1:" + std::to_string(parsed->port);
  // "Connection: close" matters: Exchange reads until the stream ends, and a connection kept open
  // would run into the read deadline.
  auto answer = Exchange(parsed->port,
                         method + " " + path + " HTTP/1.1\r\nHost: " + host + "\r\n" +
                             kChallengeHeader + ": " + *challenge + "\r\n" + kClientProofHeader +
                             ": " + *mine + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n",
                         limit);
  if (!answer) return std::unexpected(answer.error());
  if (answer->empty()) return Fail("the running client closed the connection without an answer");
  // A missing header comes back as an empty string and fails here like a wrong proof.
  if (!ConstantTimeEqual(HeaderOf(*answer, kServerProofHeader), *theirs)) {
    return Fail("the program answering at http://" + host +
                " is not this user's Quorvane (it did not prove it knows the page's key); "
                "nothing was handed to it");
  }
  return answer;
}

}  // namespace

Status ProveRunningClient(const std::string& launch, Duration limit) {
  auto answer = AskProving(launch, "GET", "/version", limit);
  if (!answer) return std::unexpected(answer.error());
  return {};
}

Status AskToQuit(const std::string& launch, Duration limit) {
  auto answer = AskProving(launch, "POST", "/quit", limit);
  if (!answer) return std::unexpected(answer.error());
  // Only now does the status count; the error quotes the status line up to its '\r'.
  if (!answer->starts_with("HTTP/1.1 200")) {
    return Fail("the running client refused to quit: " + answer->substr(0, answer->find('\r')));
  }
  return {};
}

int QuitRunningClient(const std::string& lockPath, Duration limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  bool asked = false;
  while (true) {
    // Each round tries the lock afresh, because getting it, not the answer to "/quit", shows that
    // the client has ended.
    auto outcome = TakeInstanceLock(lockPath);
    if (!outcome) {
      PrintError("quorvane: " + outcome.error().message + "\n");
      return 1;
    }
    if (std::holds_alternative<std::unique_ptr<InstanceLock>>(*outcome)) {
      PrintOut(asked ? "Quorvane has quit.\n" : "Quorvane is not running.\n");
      return 0;
    }
    // Checked after the lock attempt, so even a zero limit gets one try, though no request is sent
    // then.
    if (std::chrono::steady_clock::now() >= deadline) break;
    const std::string& address = std::get<OtherInstance>(*outcome).address;
    if (!asked && !address.empty()) {  // empty: it is still starting
      // Asked once at most; this request gets the full limit, not what remains until the deadline.
      if (auto done = AskToQuit(address, limit); !done) {
        PrintError("quorvane: " + done.error().message + "\n");
        return 1;
      }
      asked = true;
    }
    // Until the running client has let go of its lock: a few hundred milliseconds.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  PrintError(
      "quorvane: the running Quorvane did not quit in time; choose Quit on its icon in the "
      "notification area (or close its window), then try again\n");
  return 1;
}

int SayWhetherRunning(const std::string& lockPath) {
  auto outcome = TakeInstanceLock(lockPath);
  if (!outcome) {
    PrintError("quorvane: " + outcome.error().message + "\n");
    return 1;
  }
  // A lock taken by this check is held by `outcome` and given up on return.
  bool running = std::holds_alternative<OtherInstance>(*outcome);
  PrintOut(running ? "Quorvane is running.\n" : "Quorvane is not running.\n");
  return running ? 0 : 1;
}

}  // namespace quorvane::app
