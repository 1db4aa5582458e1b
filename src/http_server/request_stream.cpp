// The HTTP library fed from memory.
#include "http_server/request_stream.h"

#include <algorithm>
#include <cstring>

namespace quorvane::http_server {

// Copies what is left, up to `size`: with 10 bytes held and 8 already read, a call for 4 returns
// 2. Once all is read it returns 0, the end of input. `position_` stays within the request's size,
// so the subtraction cannot wrap.
ssize_t RequestStream::read(char* ptr, size_t size) {
  size_t n = std::min(size, request_.size() - position_);
  std::memcpy(ptr, request_.data() + position_, n);
  position_ += n;
  return static_cast<ssize_t>(n);
}

ssize_t RequestStream::write(const char* ptr, size_t size) {
  // The first failed write is remembered, so later writes return at once without trying the
  // connection again.
  if (failed_) return -1;
  if (!client_.WriteAll({reinterpret_cast<const std::uint8_t*>(ptr), size})) {
    failed_ = true;  // the page went away or stopped reading: the rest is dropped
    return -1;
  }
  return static_cast<ssize_t>(size);
}

void RequestStream::get_remote_ip_and_port(std::string& ip, int& port) const {
  std::string remote = client_.RemoteAddress();  // "a.b.c.d:port"
  size_t colon = remote.rfind(':');
  // Without a colon, `substr` takes the whole text as the address and the port becomes 0.
  ip = remote.substr(0, colon);
  port = colon == std::string::npos ? 0 : std::atoi(remote.c_str() + colon + 1);
}

void RequestStream::get_local_ip_and_port(std::string& ip, int& port) const {
  ip = "127.0.0.1";
  port = 0;
}

// `stream` keeps references to both arguments, so they must outlive this call, and the stream
// itself ends with it.
void InProcessServer::Answer(const std::string& request, TcpConnection& client) {
  RequestStream stream(request, client);
  bool closed = true;
  (void)process_request(stream, /*close_connection=*/true, closed, nullptr);
}

}  // namespace quorvane::http_server
