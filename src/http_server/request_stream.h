// One request, already read whole by the guard in front, handed to the HTTP library in this
// process: the library reads the request from memory and writes its answer to the connection.
// No socket of the library's own ever listens.
#pragma once

#include <httplib.h>

#include <string>

#include "net/socket.h"

namespace quorvane::http_server {

// The library's view of one connection: reads come from `request`, writes go to `client`.
class RequestStream : public httplib::Stream {
 public:
  RequestStream(const std::string& request, TcpConnection& client)
      : request_(request), client_(client) {}

  bool is_readable() const override { return position_ < request_.size(); }
  bool is_writable() const override { return !failed_; }
  ssize_t read(char* ptr, size_t size) override;
  ssize_t write(const char* ptr, size_t size) override;
  void get_remote_ip_and_port(std::string& ip, int& port) const override;
  void get_local_ip_and_port(std::string& ip, int& port) const override;
  socket_t socket() const override { return INVALID_SOCKET; }

 private:
  const std::string& request_;
  size_t position_ = 0;
  TcpConnection& client_;
  bool failed_ = false;
};

// The HTTP library's routing, fed one request at a time by the guard.
class InProcessServer : public httplib::Server {
 public:
  // Answers `request` on `client` and asks it to close afterwards.
  void Answer(const std::string& request, TcpConnection& client);
};

}  // namespace quorvane::http_server
