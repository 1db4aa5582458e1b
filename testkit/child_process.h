// A program a test starts: its standard output and error gathered as they come, asked to stop
// as a user would (SIGTERM; on Windows a Ctrl-C in its own console, or for a program without
// one a close to its windows, as `taskkill` asks), killed if the test ends first. Also the thread
// count of this process, for tests that bound it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace quorvane::testkit {

class ChildProcess {
 public:
  // `args[0]` is the program; `env` ("NAME=value") is added to this process's environment.
  ChildProcess(const std::vector<std::string>& args, const std::vector<std::string>& env);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // The first group of the first match of `pattern` in the output (the whole match when it has
  // no group), once it appears within the limit.
  std::optional<std::string> WaitForOutput(const std::regex& pattern,
                                           std::chrono::seconds limit = std::chrono::seconds(10));
  std::string Output();
  // Asks the program to end as a user would.
  void RequestStop();
  // Waits for the exit and for everything the program wrote before it; its exit status.
  int Wait();
  // The system's number for the running program.
  unsigned long Id() const;

 private:
  void append(const char* data, size_t size);

  struct System;  // the process and the pipe, as the system has them
  std::unique_ptr<System> system_;
  std::thread reader_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::string output_;
};

int ThreadsOfThisProcess();

}  // namespace quorvane::testkit
