// How heavy the headless client is: time from start to its first HTTP reply, and its resident
// memory once idle. Runs `quorvane --headless` several times and prints the medians. Service
// hosts point at a closed loopback port, so nothing leaves the machine.
// Usage: startup_bench [PATH_TO_QUORVANE] [RUNS]
#include <fcntl.h>
#include <httplib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

struct Run {
  double firstReplyMs = 0;
  long idleRssKb = 0;
};

long RssKb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
  }
  return -1;
}

// The address the client prints, read from its standard output.
std::string ReadAddress(int fd) {
  std::string out;
  char buf[512];
  std::smatch m;
  static const std::regex address(R"(Open (http://127\.0\.0\.1:\d+))");
  while (!std::regex_search(out, m, address)) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) return "";
    out.append(buf, static_cast<size_t>(n));
  }
  return m[1];
}

Run Once(const std::string& binary) {
  int fds[2];
  if (pipe(fds) != 0) std::exit(1);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  std::vector<std::string> env{"QUORVANE_WEB_URL=http://127.0.0.1:9",
                               "QUORVANE_ACCOUNT_URL=http://127.0.0.1:9",
                               "QUORVANE_ACCOUNT_FALLBACK_URL=http://127.0.0.1:9",
                               "QUORVANE_GAMEINFO_URL=http://127.0.0.1:9"};
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  for (char** e = environ; *e != nullptr; ++e) envp.push_back(*e);
  envp.push_back(nullptr);
  char* argv[] = {const_cast<char*>(binary.c_str()), const_cast<char*>("--headless"), nullptr};
  pid_t pid = 0;
  auto start = Clock::now();
  if (posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv, envp.data()) != 0) std::exit(1);
  close(fds[1]);
  std::string url = ReadAddress(fds[0]);
  Run run;
  httplib::Client client(url);
  while (!client.Get("/")) std::this_thread::sleep_for(std::chrono::microseconds(200));
  run.firstReplyMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // idle: start-up work is done
  run.idleRssKb = RssKb(pid);
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  close(fds[0]);
  return run;
}

template <typename T>
T Median(std::vector<T> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  std::string binary = argc > 1 ? argv[1] : QUORVANE_BINARY;
  int runs = argc > 2 ? std::atoi(argv[2]) : 7;
  std::vector<double> replies;
  std::vector<long> rss;
  for (int i = 0; i < runs; ++i) {
    Run r = Once(binary);
    replies.push_back(r.firstReplyMs);
    rss.push_back(r.idleRssKb);
  }
  std::printf("runs: %d\nstart to first HTTP reply, median: %.1f ms\n", runs, Median(replies));
  std::printf("idle resident memory, median: %.1f MB\n", Median(rss) / 1024.0);
}
