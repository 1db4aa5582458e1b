// A small HTTP client over libcurl.
#include "platform/http_client.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <memory>
#include <mutex>

namespace quorvane {
namespace {

// Runs each GET or form POST as one blocking libcurl transfer on a fresh handle, so that calls
// share no transfer state. Get and PostForm both end in Perform, which gathers the answer in a
// local Sink through WriteBody and turns curl's result into a response or an error naming the
// method and URL. An HTTP status such as 404 still counts as a response. The shared clients at the
// end differ only in their time limit.
constexpr long kMaxRedirects = 10;
constexpr auto kUiRequestLimit = std::chrono::seconds(5);
// Posts nobody waits for still end: a service that never answers must not pile them up.
constexpr auto kAccountPostLimit = std::chrono::seconds(30);

void GlobalInitOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Sink {
  std::string body;
  bool tooLarge = false;
};

// Curl may call this many times per answer. The cap is checked before appending, so a body of
// exactly kMaxBodyBytes passes and one byte more ends the transfer.
size_t WriteBody(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  size_t n = size * count;
  if (sink->body.size() + n > HttpClient::kMaxBodyBytes) {
    sink->tooLarge = true;
    return 0;  // makes curl stop with a write error
  }
  sink->body.append(data, n);
  return n;
}

}  // namespace

HttpClient::HttpClient(std::optional<Duration> limit) : limit_(limit) { GlobalInitOnce(); }

Result<HttpResponse> HttpClient::Get(const std::string& url) const {
  return Perform("GET", url, nullptr);
}

Result<HttpResponse> HttpClient::PostForm(const std::string& url, const Form& form) const {
  std::string body = EncodeForm(form);
  return Perform("POST", url, &body);
}

// `method` only labels errors: a non-null `formBody` is what makes curl send a POST, even when the
// form is empty.
Result<HttpResponse> HttpClient::Perform(const std::string& method, const std::string& url,
                                         const std::string* formBody) const {
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) return Fail(fmt::format("{} {}: cannot create a request", method, url));
  CURL* h = curl.get();
  Sink sink;
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  // A redirect never takes a request from HTTPS to plain HTTP, where a password would be
  // readable on the way.
  bool secure = url.starts_with("https://");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : "http,https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, kMaxRedirects);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);  // required when many threads use curl
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, WriteBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
  // Bounds the whole transfer, redirects included; without a limit curl sets no overall one.
  if (limit_) curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(limit_->count()));
  struct curl_slist* headers = nullptr;
  if (formBody != nullptr) {
    headers = curl_slist_append(headers, "Content-Type: application/x-www-form-urlencoded");
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
    // Curl keeps this pointer and does not copy the text, so the caller's string must live until
    // the transfer ends.
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, formBody->c_str());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(formBody->size()));
  }
  CURLcode rc = curl_easy_perform(h);
  // The handle uses the list during the transfer, so it is freed only now; null is fine for a GET.
  curl_slist_free_all(headers);
  // Checked before `rc`, which would report only a general write error.
  if (sink.tooLarge) return Fail(fmt::format("{} {}: response body too large", method, url));
  if (rc != CURLE_OK) {
    ErrorCode code = rc == CURLE_OPERATION_TIMEDOUT ? ErrorCode::kTimeout : ErrorCode::kOther;
    return Fail(fmt::format("{} {}: {}", method, url, curl_easy_strerror(rc)), code);
  }
  HttpResponse response;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response.status);
  response.body = std::move(sink.body);
  return response;
}

const HttpClient& SharedHttpClient() {
  static const HttpClient client(std::chrono::duration_cast<Duration>(kUiRequestLimit));
  return client;
}

const HttpClient& AccountPostClient() {
  static const HttpClient client(std::chrono::duration_cast<Duration>(kAccountPostLimit));
  return client;
}

const HttpClient& BackgroundHttpClient() {
  static const HttpClient client;
  return client;
}

}  // namespace quorvane
