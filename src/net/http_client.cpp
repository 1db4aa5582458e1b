// What the HTTP client does the same on every system; the requests themselves are made in
// http_client_curl.cpp or http_client_win.cpp.
#include "net/http_client.h"

namespace quorvane {

HttpClient::HttpClient(std::optional<Duration> limit, const StopSignal* stop,
                       std::optional<Duration> silenceLimit)
    : limit_(limit), stop_(stop), silenceLimit_(silenceLimit) {}

// Trims a validator, then accepts or refuses it whole: an empty result stands for a blank,
// overlong or unprintable one.
std::string ValidatorValue(std::string_view raw) {
  while (!raw.empty() && (raw.front() == ' ' || raw.front() == '\t')) raw.remove_prefix(1);
  // A line ending left on the value has to go first, or the character check below would refuse it:
  // `"abc"` followed by CR LF yields `"abc"`.
  while (!raw.empty() &&
         (raw.back() == ' ' || raw.back() == '\t' || raw.back() == '\r' || raw.back() == '\n')) {
    raw.remove_suffix(1);
  }
  constexpr size_t kMaxValidator = 256;
  // Refused rather than cut, since a shortened validator would no longer equal the one received;
  // exactly 256 bytes still pass.
  if (raw.size() > kMaxValidator) return {};
  for (char c : raw) {
    // Bytes from 0x80 up fail whether `char` is signed (negative) or unsigned (above 0x7e).
    if (c < 0x20 || c > 0x7e) return {};
  }
  return std::string(raw);
}

Result<HttpResponse> HttpClient::Get(const std::string& url, size_t maxBodyBytes,
                                     const HttpValidators* ifChanged) const {
  return perform(
      {.method = "GET", .url = url, .maxBodyBytes = maxBodyBytes, .ifChanged = ifChanged});
}

// Differs from Get only in setting `cutAtBound`.
Result<HttpResponse> HttpClient::GetFirst(const std::string& url, size_t maxBodyBytes,
                                          const HttpValidators* ifChanged) const {
  return perform({.method = "GET",
                  .url = url,
                  .maxBodyBytes = maxBodyBytes,
                  .cutAtBound = true,
                  .ifChanged = ifChanged});
}

Result<HttpResponse> HttpClient::PostForm(const std::string& url, const Form& form,
                                          size_t maxBodyBytes) const {
  std::string body = EncodeForm(form);
  // `body` is lent by address, so `perform` may use it only until it returns.
  return perform({.method = "POST", .url = url, .formBody = &body, .maxBodyBytes = maxBodyBytes});
}

}  // namespace quorvane
