/*
 * Runs the client as a child process and measures it from outside through /proc. Start spawns it
 * with its standard output on a pipe and blocks until the launch address has been read from there.
 * The pid it stores is what the two readers of /proc are given, so they need it before Stop reaps
 * the child.
 */
#include "headless_client.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <vector>

extern char** environ;

namespace quorvane::bench {
namespace {

// The address the client prints, with its launch key, read from its standard output.
std::string ReadAddress(int fd) {
  std::string out;
  char buf[512];
  std::smatch m;
  static const std::regex kAddress(R"(Open (http://127\.0\.0\.1:\d+/#key=\w+))");
  while (!std::regex_search(out, m, kAddress)) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) return "";
    out.append(buf, static_cast<size_t>(n));
  }
  return m[1];
}

}  // namespace

HeadlessClient HeadlessClient::Start(const std::string& binary,
                                     const simnet::FakeServices& services) {
  int fds[2];
  if (pipe(fds) != 0) std::exit(1);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  // Its log only when asked for (QUORVANE_BENCH_LOG=1): it would cost the bench's terminal.
  if (std::getenv("QUORVANE_BENCH_LOG") == nullptr) {
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  }
  std::vector<std::string> env{
      "QUORVANE_WEB_URL=" + services.Url(), "QUORVANE_ACCOUNT_URL=" + services.Url(),
      "QUORVANE_ACCOUNT_FALLBACK_URL=" + services.Url(), "QUORVANE_GAMEINFO_URL=" + services.Url(),
      "XDG_CONFIG_HOME=/nonexistent-quorvane-bench"};
  std::vector<char*> envp;
  // These point into the strings of env, which must not grow or change before the spawn. They go
  // ahead of the inherited variables, so a lookup that takes the first match finds them.
  for (auto& e : env) envp.push_back(e.data());
  for (char** e = environ; *e != nullptr; ++e) envp.push_back(*e);
  envp.push_back(nullptr);
  char* argv[] = {const_cast<char*>(binary.c_str()), const_cast<char*>("--headless"), nullptr};
  HeadlessClient client;
  if (posix_spawn(&client.pid, binary.c_str(), &actions, nullptr, argv, envp.data()) != 0) {
    std::exit(1);
  }
  // With the parent's write end closed, a child that exits early ends the read in ReadAddress
  // instead of leaving it blocked.
  close(fds[1]);
  client.output = fds[0];
  std::string launch = ReadAddress(fds[0]);
  client.url = launch.substr(0, launch.find("/#"));
  client.key = launch.substr(launch.find("#key=") + 5);
  return client;
}

// Needs a pid set by Start: with 0, kill would signal the caller's own process group. The wait has
// no time limit.
void HeadlessClient::Stop() {
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  close(output);
}

long RssKb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    // stol skips the blanks and stops before the unit: "VmRSS:   20480 kB" gives 20480.
    if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
  }
  return -1;
}

double CpuSeconds(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), {});
  // After the command's name in parentheses: state, then fields 4.. ; utime and stime are 14, 15.
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  long ticks = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i >= 14) ticks += std::stol(field);
  }
  // At 100 ticks a second, 250 user and 50 system ticks give 3.0.
  return static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

}  // namespace quorvane::bench
