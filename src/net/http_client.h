// A small HTTP client: GET and POST of URL-encoded forms, HTTPS, and an optional overall time
// limit per request (connect, redirects and body together). One object may be used from many
// threads at once; every request has its own handles. Over libcurl (loaded at run time); on
// Windows over WinHTTP, with the system's certificates and proxy settings.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "base/error.h"
#include "base/stop_signal.h"
#include "base/timings.h"
#include "net/form.h"

namespace quorvane {

struct HttpResponse {
  long status = 0;
  std::string body;
  // How long the server asked to be left alone (Retry-After, in seconds or as a date); none when
  // it did not say.
  std::optional<std::chrono::seconds> retryAfter;
  bool cut = false;  // GetFirst: the body went on past the bound and is cut there
};

class HttpClient {
 public:
  // Without a limit a request may take as long as the server keeps it going. Once `stop` is
  // signalled, requests under way end promptly (with an error) and new ones fail at once.
  explicit HttpClient(std::optional<Duration> limit = std::nullopt,
                      const StopSignal* stop = nullptr);

  // A body longer than `maxBodyBytes` fails the request ("response body too large") instead of
  // filling the memory: callers bound each answer by what it can hold.
  Result<HttpResponse> Get(const std::string& url, size_t maxBodyBytes = kMaxBodyBytes) const;
  Result<HttpResponse> PostForm(const std::string& url, const Form& form,
                                size_t maxBodyBytes = kMaxBodyBytes) const;
  // As Get, but a body longer than `maxBodyBytes` is cut there (HttpResponse::cut), for answers
  // whose first part is of use on its own.
  Result<HttpResponse> GetFirst(const std::string& url, size_t maxBodyBytes) const;

  static constexpr size_t kMaxBodyBytes = 64u << 20;

 private:
  Result<HttpResponse> perform(const std::string& method, const std::string& url,
                               const std::string* formBody, size_t maxBodyBytes,
                               bool cutAtBound = false) const;

  std::optional<Duration> limit_;
  const StopSignal* stop_;
};

}  // namespace quorvane
