// `quorvane --headless` started for a benchmark against fake services on loopback: its address
// and launch key, its memory and its CPU time as the kernel counts them.
#pragma once

#include <sys/types.h>

#include <string>

#include "simnet/fake_services.h"

namespace quorvane::bench {

struct HeadlessClient {
  pid_t pid = 0;
  int output = -1;  // its standard output
  std::string url;  // "http://127.0.0.1:PORT"
  std::string key;  // the launch key

  // Started with every service at `services`; its settings in a folder that does not exist.
  static HeadlessClient Start(const std::string& binary, const simnet::FakeServices& services);
  void Stop();
};

long RssKb(pid_t pid);         // resident memory now
double CpuSeconds(pid_t pid);  // user and system time so far

}  // namespace quorvane::bench
