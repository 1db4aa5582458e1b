// socat with its defaults as a relay for one connection to a host on loopback, when it is
// installed: the reference every relay of the benchmarks is held against.
#pragma once

#ifndef _WIN32
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "net/socket.h"

namespace quorvane::bench {

#ifdef _WIN32
class SocatRelay {
 public:
  static bool Installed() { return false; }
  explicit SocatRelay(int) {}
  std::unique_ptr<TcpConnection> Connect() const { return nullptr; }
};
#else
class SocatRelay {
 public:
  static bool Installed() { return ::access(kPath, X_OK) == 0; }
  explicit SocatRelay(int hostPort)
      : port_((*TcpListener::Listen(0, Ipv4::Loopback()))->Port()) {  // free once closed
    pid_ = ::fork();
    if (pid_ == 0) {
      auto listen = "TCP-LISTEN:" + std::to_string(port_) + ",bind=127.0.0.1,reuseaddr";
      auto to = "TCP:127.0.0.1:" + std::to_string(hostPort);
      ::execl(kPath, "socat", listen.c_str(), to.c_str(), nullptr);
      ::_exit(127);
    }
  }
  ~SocatRelay() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  SocatRelay(const SocatRelay&) = delete;
  SocatRelay& operator=(const SocatRelay&) = delete;
  // A connection through it, once it listens (it starts to after the fork); none if it does
  // not within a few seconds.
  std::unique_ptr<TcpConnection> Connect() const {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (true) {
      auto conn = TcpConnection::Connect(Ipv4::Loopback(), port_, std::chrono::seconds(1));
      if (conn) return std::move(*conn);
      if (std::chrono::steady_clock::now() > until) return nullptr;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

 private:
  static constexpr const char* kPath = "/usr/bin/socat";
  int port_;
  pid_t pid_ = -1;
};
#endif

}  // namespace quorvane::bench
