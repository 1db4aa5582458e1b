// The HTTP client over libcurl.
#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include "net/curl_api.h"
#include "net/http_client.h"

namespace quorvane {
namespace {

constexpr long kMaxRedirects = 3;  // a loop of redirects ends the request

struct Sink {
  size_t maxBytes;
  bool cutAtBound = false;  // keep what fits instead of failing
  std::string body;
  bool tooLarge = false;
};

// curl asks this about once a second and whenever data moves; non-zero ends the transfer.
int AbortWhenStopped(void* stop, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<const StopSignal*>(stop)->Stopped() ? 1 : 0;
}

size_t WriteBody(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  size_t n = size * count;
  if (n > sink->maxBytes - sink->body.size()) {
    if (sink->cutAtBound) sink->body.append(data, sink->maxBytes - sink->body.size());
    sink->tooLarge = true;
    return 0;  // makes curl stop with a write error
  }
  sink->body.append(data, n);
  return n;
}

// The value of header `name` (lower case) on `line`, if the line is that header.
std::optional<std::string_view> HeaderValue(std::string_view line, std::string_view name) {
  if (line.size() <= name.size() || line[name.size()] != ':') return std::nullopt;
  for (size_t i = 0; i < name.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(line[i])) != name[i]) return std::nullopt;
  }
  return line.substr(name.size() + 1);
}

// curl hands over every header line of every answer, the redirects' too: only the last
// answer's validators stay.
size_t ReadHeader(char* data, size_t size, size_t count, void* user) {
  auto* validators = static_cast<HttpValidators*>(user);
  std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    *validators = {};
  } else if (auto etag = HeaderValue(line, "etag")) {
    validators->etag = ValidatorValue(*etag);
  } else if (auto modified = HeaderValue(line, "last-modified")) {
    validators->lastModified = ValidatorValue(*modified);
  }
  return size * count;
}

}  // namespace

Result<HttpResponse> HttpClient::perform(const Request& request) const {
  const std::string& method = request.method;
  const std::string& url = request.url;
  const std::string* formBody = request.formBody;
  bool cutAtBound = request.cutAtBound;
  auto api = Curl();
  if (!api) return Fail(fmt::format("{} {}: {}", method, url, api.error().message));
  const CurlApi& c = **api;
  std::unique_ptr<CURL, decltype(c.easyCleanup)> curl(c.easyInit(), c.easyCleanup);
  if (!curl) return Fail(fmt::format("{} {}: cannot create a request", method, url));
  CURL* h = curl.get();
  Sink sink{.maxBytes = request.maxBodyBytes, .cutAtBound = cutAtBound};
  HttpValidators validators;
  c.easySetopt(h, CURLOPT_URL, url.c_str());
  c.easySetopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  // A redirect never takes a request from HTTPS to plain HTTP, where a password would be
  // readable on the way.
  bool secure = url.starts_with("https://");
  c.easySetopt(h, CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : "http,https");
  c.easySetopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  c.easySetopt(h, CURLOPT_MAXREDIRS, kMaxRedirects);
  c.easySetopt(h, CURLOPT_NOSIGNAL, 1L);  // required when many threads use curl
  c.easySetopt(h, CURLOPT_WRITEFUNCTION, WriteBody);
  c.easySetopt(h, CURLOPT_WRITEDATA, &sink);
  c.easySetopt(h, CURLOPT_HEADERFUNCTION, ReadHeader);
  c.easySetopt(h, CURLOPT_HEADERDATA, &validators);
  c.easySetopt(h, CURLOPT_ACCEPT_ENCODING, "");  // every encoding this curl can decompress
  if (limit_) c.easySetopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(limit_->count()));
  if (silenceLimit_) {
    // Less than a byte a second for the whole limit (curl counts it in whole seconds).
    auto seconds = std::chrono::ceil<std::chrono::seconds>(*silenceLimit_).count();
    c.easySetopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(silenceLimit_->count()));
    c.easySetopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    c.easySetopt(h, CURLOPT_LOW_SPEED_TIME,
                 static_cast<long>(std::max<decltype(seconds)>(1, seconds)));
  }
  if (stop_ != nullptr) {
    if (stop_->Stopped()) return Fail(fmt::format("{} {}: stopped", method, url));
    c.easySetopt(h, CURLOPT_NOPROGRESS, 0L);
    c.easySetopt(h, CURLOPT_XFERINFOFUNCTION, AbortWhenStopped);
    c.easySetopt(h, CURLOPT_XFERINFODATA, stop_);
  }
  struct curl_slist* headers = nullptr;
  if (const HttpValidators* v = request.ifChanged) {
    if (auto etag = ValidatorValue(v->etag); !etag.empty()) {
      headers = c.slistAppend(headers, ("If-None-Match: " + etag).c_str());
    }
    if (auto modified = ValidatorValue(v->lastModified); !modified.empty()) {
      headers = c.slistAppend(headers, ("If-Modified-Since: " + modified).c_str());
    }
  }
  if (formBody != nullptr) {
    headers = c.slistAppend(headers, "Content-Type: application/x-www-form-urlencoded");
  }
  if (headers != nullptr) c.easySetopt(h, CURLOPT_HTTPHEADER, headers);
  if (formBody != nullptr) {
    c.easySetopt(h, CURLOPT_POSTFIELDS, formBody->c_str());
    c.easySetopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(formBody->size()));
  }
  CURLcode rc = c.easyPerform(h);
  c.slistFreeAll(headers);
  if (sink.tooLarge && !cutAtBound) {
    return Fail(fmt::format("{} {}: response body too large", method, url));
  }
  if (rc != CURLE_OK && !sink.tooLarge) {
    ErrorCode code = rc == CURLE_OPERATION_TIMEDOUT ? ErrorCode::kTimeout : ErrorCode::kOther;
    return Fail(fmt::format("{} {}: {}", method, url, c.easyStrerror(rc)), code);
  }
  HttpResponse response;
  c.easyGetinfo(h, CURLINFO_RESPONSE_CODE, &response.status);
  curl_off_t retryAfter = 0;
  if (c.easyGetinfo(h, CURLINFO_RETRY_AFTER, &retryAfter) == CURLE_OK && retryAfter > 0) {
    response.retryAfter = std::chrono::seconds(retryAfter);
  }
  response.body = std::move(sink.body);
  response.cut = sink.tooLarge;
  response.validators = std::move(validators);
  return response;
}

}  // namespace quorvane
