// A small HTTP client: GET and POST of URL-encoded forms, HTTPS, and an optional overall time
// limit per request (connect, redirects and body together). One object may be used from many
// threads at once; every request has its own handles. Over libcurl (loaded at run time); on
// Windows over WinHTTP, with the system's certificates and proxy settings.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/stop_signal.h"
#include "base/timings.h"
#include "net/form.h"

namespace quorvane {

// What makes a GET conditional: the validators of the last answer that had them.
struct HttpValidators {
  std::string etag;          // ETag
  std::string lastModified;  // Last-Modified
  bool Empty() const { return etag.empty() && lastModified.empty(); }
};

// A validator as a server sent it, fit to be sent back: trimmed, or empty when it is longer
// than 256 characters or holds anything but printable ASCII (a value that could end a header
// line never goes into a request).
std::string ValidatorValue(std::string_view raw);

struct HttpResponse {
  long status = 0;
  std::string body;
  // How long the server asked to be left alone (Retry-After, in seconds or as a date); none when
  // it did not say.
  std::optional<std::chrono::seconds> retryAfter;
  bool cut = false;           // GetFirst: the body went on past the bound and is cut there
  HttpValidators validators;  // the final answer's, as ValidatorValue keeps them
};

class HttpClient {
 public:
  // Without a limit a request may take as long as the server keeps it going. Once `stop` is
  // signalled, requests under way end promptly (with an error) and new ones fail at once. With a
  // `silenceLimit`, a request that gets no byte for that long (no connection, no answer, a body
  // that stopped coming) fails as timed out, however long its whole limit: a server that hangs
  // is given up on early, one that sends a large answer slowly is not.
  explicit HttpClient(std::optional<Duration> limit = std::nullopt,
                      const StopSignal* stop = nullptr,
                      std::optional<Duration> silenceLimit = std::nullopt);

  // A body longer than `maxBodyBytes` fails the request ("response body too large") instead of
  // filling the memory: callers bound each answer by what it can hold. Every request asks for a
  // compressed answer, which comes decompressed; the bound is on what it decompresses to.
  // `ifChanged`: asks only for an answer that no longer has these validators; a server whose
  // answer has them says 304, without a body.
  Result<HttpResponse> Get(const std::string& url, size_t maxBodyBytes = kMaxBodyBytes,
                           const HttpValidators* ifChanged = nullptr) const;
  Result<HttpResponse> PostForm(const std::string& url, const Form& form,
                                size_t maxBodyBytes = kMaxBodyBytes) const;
  // As Get, but a body longer than `maxBodyBytes` is cut there (HttpResponse::cut), for answers
  // whose first part is of use on its own.
  Result<HttpResponse> GetFirst(const std::string& url, size_t maxBodyBytes,
                                const HttpValidators* ifChanged = nullptr) const;

  static constexpr size_t kMaxBodyBytes = 64u << 20;

 private:
  struct Request {
    std::string method;
    const std::string& url;
    const std::string* formBody = nullptr;
    size_t maxBodyBytes = kMaxBodyBytes;
    bool cutAtBound = false;
    const HttpValidators* ifChanged = nullptr;
  };
  Result<HttpResponse> perform(const Request& request) const;

  std::optional<Duration> limit_;
  const StopSignal* stop_;
  std::optional<Duration> silenceLimit_;
};

}  // namespace quorvane
