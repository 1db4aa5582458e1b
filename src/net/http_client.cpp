// What the HTTP client does the same on every system; the requests themselves are made in
// http_client_curl.cpp or http_client_win.cpp.
#include "net/http_client.h"

namespace quorvane {

HttpClient::HttpClient(std::optional<Duration> limit, const StopSignal* stop)
    : limit_(limit), stop_(stop) {}

Result<HttpResponse> HttpClient::Get(const std::string& url, size_t maxBodyBytes) const {
  return perform("GET", url, nullptr, maxBodyBytes);
}

Result<HttpResponse> HttpClient::GetFirst(const std::string& url, size_t maxBodyBytes) const {
  return perform("GET", url, nullptr, maxBodyBytes, true);
}

Result<HttpResponse> HttpClient::PostForm(const std::string& url, const Form& form,
                                          size_t maxBodyBytes) const {
  std::string body = EncodeForm(form);
  return perform("POST", url, &body, maxBodyBytes);
}

}  // namespace quorvane
