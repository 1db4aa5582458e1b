// The whole program in --headless mode against the fake services: log in through the API, see
// the advertisement reach a fake LAN client on port 6112, and see SIGTERM withdraw it. Runs
// inside the test command's own network namespace.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <regex>

#include "platform/hex.h"
#include "testkit/datagrams.h"
#include "testkit/fake_services.h"
#include "testkit/records.h"
#include "testkit/waits.h"

extern char** environ;

namespace quorvane {
namespace {

using testkit::FakeReply;

class Program {
 public:
  Program(const std::vector<std::string>& args, const std::vector<std::string>& env) {
    int fds[2];
    if (pipe(fds) != 0) std::abort();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    for (char** e = environ; *e != nullptr; ++e) envp.push_back(*e);
    envp.push_back(nullptr);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) {
      std::abort();
    }
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    reader_ = std::thread([this, fd = fds[0]] {
      char buf[4096];
      ssize_t n;
      while ((n = read(fd, buf, sizeof buf)) > 0) {
        std::lock_guard lock(mu_);
        log_.append(buf, static_cast<size_t>(n));
        cv_.notify_all();
      }
      close(fd);
    });
  }
  ~Program() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      Wait();
    }
    if (reader_.joinable()) reader_.join();
  }
  std::optional<std::string> WaitForLog(const std::regex& pattern) {
    std::unique_lock lock(mu_);
    std::smatch m;
    if (!cv_.wait_for(lock, std::chrono::seconds(10),
                      [&] { return std::regex_search(log_, m, pattern); })) {
      return std::nullopt;
    }
    return m.size() > 1 ? m[1].str() : m[0].str();
  }
  // Waits for the exit and for everything the program wrote before it.
  int Wait() {
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    if (reader_.joinable()) reader_.join();
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  void Signal(int sig) { kill(pid_, sig); }
  std::string Log() {
    std::lock_guard lock(mu_);
    return log_;
  }

 private:
  pid_t pid_ = -1;
  std::thread reader_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::string log_;
};

TEST(Headless, LoginAdvertisesAndSigtermWithdraws) {
  testkit::FakeServices services;
  testkit::RecordSpec spec;
  spec.name = "e2e game";
  services.Set("/corv-login",
               FakeReply{.body = R"({"name":"Player","session_key":77,"war3version":30})"});
  services.Set("/tolvalink/list.php",
               FakeReply{.body = EncodeHexLower(testkit::BuildRecord(spec))});
  services.Set("/games", FakeReply{.body = "[]"});
  testkit::FakeLanClient lan(6112);
  auto config =
      std::filesystem::temp_directory_path() / ("quorvane-e2e-" + std::to_string(getpid()));

  Program program(
      {QUORVANE_BINARY, "--headless"},
      {"QUORVANE_WEB_URL=" + services.Url(), "QUORVANE_ACCOUNT_URL=" + services.Url(),
       "QUORVANE_ACCOUNT_FALLBACK_URL=" + services.Url(), "QUORVANE_GAMEINFO_URL=" + services.Url(),
       "XDG_CONFIG_HOME=" + config.string()});
  auto url = program.WaitForLog(std::regex(R"(\[ui\] starting local webserver at (http://\S+))"));
  ASSERT_TRUE(url) << program.Log();
  auto launch = program.WaitForLog(std::regex(R"(Open (http://\S+/\?key=(\w+)) in a browser)"));
  ASSERT_TRUE(launch) << program.Log();
  EXPECT_NE(program.Log().find("starting up"), std::string::npos);

  httplib::Client client(*url);
  EXPECT_EQ(
      client.Post("/login", "username=player&password=secret", "application/x-www-form-urlencoded")
          ->status,
      403);  // without the key
  auto opened = client.Get(launch->substr(url->size()));
  ASSERT_TRUE(opened);
  std::string cookie = opened->get_header_value("Set-Cookie");
  httplib::Headers withKey{{"Cookie", cookie.substr(0, cookie.find(';'))}};
  auto login = client.Post("/login", withKey, "username=player&password=secret",
                           "application/x-www-form-urlencoded");
  ASSERT_TRUE(login);
  EXPECT_EQ(login->body, R"({"name":"Player","session_key":77,"war3version":30,"error":""})");

  auto isId = [](std::uint8_t id) {
    return
        [id](const testkit::ReceivedDatagram& d) { return d.data.size() > 1 && d.data[1] == id; };
  };
  ASSERT_TRUE(lan.WaitFor(2)) << program.Log();
  auto before = lan.Received();
  auto info = std::find_if(before.begin(), before.end(), isId(0x30));
  ASSERT_NE(info, before.end());
  std::uint32_t uid = *protocol::ReadUint32At(info->data, 12);
  EXPECT_NE(std::search(info->data.begin(), info->data.end(), spec.name.begin(), spec.name.end()),
            info->data.end());

  size_t seen = lan.Received().size();
  program.Signal(SIGTERM);
  EXPECT_EQ(program.Wait(), 0) << program.Log();
  // The withdrawal's datagrams may still be on their way to the recorder.
  auto isSearch = [](const testkit::ReceivedDatagram& d) {
    return d.data.size() > 1 && d.data[1] == 0x2F;
  };
  ASSERT_TRUE(lan.WaitFor(seen + 2));
  ASSERT_TRUE(testkit::Eventually([&] { return isSearch(lan.Received().back()); }));
  auto after = lan.Received();
  std::vector<testkit::ReceivedDatagram> tail(after.begin() + static_cast<long>(seen), after.end());
  ASSERT_GE(tail.size(), 2u) << program.Log();
  auto decreate = std::find_if(tail.begin(), tail.end(), isId(0x33));
  ASSERT_NE(decreate, tail.end());
  EXPECT_EQ(protocol::ReadUint32At(decreate->data, 4), uid);
  EXPECT_EQ(tail.back().data[1], 0x2F);  // a search closes the withdrawal
  EXPECT_EQ(program.Log().find("secret"), std::string::npos);
  std::string key = launch->substr(launch->find("key=") + 4);
  auto log = program.Log();
  EXPECT_EQ(log.find(key), log.rfind(key)) << "the key is printed once, never logged";
  std::filesystem::remove_all(config);
}

// Without its window module the program still serves the page, with one line saying why.
TEST(Headless, AMissingWindowModuleFallsBackToServing) {
  Program program({QUORVANE_BINARY}, {"QUORVANE_WINDOW_MODULE=/nonexistent/libquorvane_window.so",
                                      "DISPLAY=:97", "QUORVANE_WEB_URL=http://127.0.0.1:9",
                                      "QUORVANE_ACCOUNT_URL=http://127.0.0.1:9"});
  ASSERT_TRUE(program.WaitForLog(std::regex(R"(Open (http://\S+) in a browser)"))) << program.Log();
  auto log = program.Log();
  EXPECT_NE(log.find("[ui] the window module could not be loaded: /nonexistent/"),
            std::string::npos);
  EXPECT_EQ(log.find("no display"), std::string::npos) << log;
  program.Signal(SIGTERM);
  EXPECT_EQ(program.Wait(), 0);
}

TEST(Headless, HelpAndVersion) {
  Program version({QUORVANE_BINARY, "--version"}, {});
  EXPECT_EQ(version.Wait(), 0);
  Program bad({QUORVANE_BINARY, "--bogus"}, {});
  EXPECT_EQ(bad.Wait(), 2);
  EXPECT_NE(bad.Log().find("usage: quorvane"), std::string::npos);
}

}  // namespace
}  // namespace quorvane
