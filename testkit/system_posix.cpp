// Child processes, thread counts and the environment on POSIX systems.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "testkit/child_process.h"
#include "testkit/environment.h"

// Starts a child whose standard output and error share one pipe, drained by a reader thread until
// end of stream. Wait reaps the child, then joins the reader; the destructor kills a child not yet
// waited for and goes through Wait too. The free functions cover thread count, environment and
// file ownership.
extern char** environ;

namespace quorvane::testkit {

struct ChildProcess::System {
  // Back to -1 once Wait has reaped the child, so the destructor neither signals nor waits again.
  pid_t pid = -1;
};

ChildProcess::ChildProcess(const std::vector<std::string>& args,
                           const std::vector<std::string>& env)
    : system_(std::make_unique<System>()) {
  // Close-on-exec: the program gets the pipe as its standard output and error only, so that
  // what it starts in turn (a browser) does not hold the pipe open after it has ended.
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) std::abort();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The duplicates lose close-on-exec, so they survive the exec while both original descriptors
  // close.
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  std::vector<char*> argv, envp;
  for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  for (char** e = environ; *e != nullptr; ++e) envp.push_back(*e);
  envp.push_back(nullptr);
  if (posix_spawn(&system_->pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) {
    std::abort();
  }
  posix_spawn_file_actions_destroy(&actions);
  // While this process held a write end, the reader would never see end of stream and joining it
  // would hang.
  close(fds[1]);
  reader_ = std::thread([this, fd = fds[0]] {
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) append(buf, static_cast<size_t>(n));
    close(fd);
  });
}

ChildProcess::~ChildProcess() {
  if (system_->pid > 0) {
    kill(system_->pid, SIGKILL);
    Wait();
  }
  if (reader_.joinable()) reader_.join();
}

void ChildProcess::RequestStop() { kill(system_->pid, SIGTERM); }

unsigned long ChildProcess::Id() const { return static_cast<unsigned long>(system_->pid); }

int ChildProcess::Wait() {
  int status = 0;
  waitpid(system_->pid, &status, 0);
  system_->pid = -1;
  // Joined before returning, so the output is complete for the caller.
  if (reader_.joinable()) reader_.join();
  // Death by signal follows the shell's convention: SIGKILL (9) gives 137.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

int ThreadsOfThisProcess() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // Skips the 8 characters of the label; stoi passes over the whitespace after it.
    if (line.starts_with("Threads:")) return std::stoi(line.substr(8));
  }
  return -1;
}

void SetEnv(const std::string& name, const std::optional<std::string>& value) {
  if (value) {
    setenv(name.c_str(), value->c_str(), 1);
  } else {
    unsetenv(name.c_str());
  }
}

bool GiveToAnotherUser(const std::string& path) {
  constexpr uid_t kNobody = 65534;
  return getuid() == 0 && chown(path.c_str(), kNobody, kNobody) == 0;
}

}  // namespace quorvane::testkit
