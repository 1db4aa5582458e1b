// The HTTP client on Windows, over WinHTTP: the system's certificates and proxy settings.
#include <fmt/format.h>
// The system headers in the order they need one another.
// clang-format off
#include <windows.h>
#include <winhttp.h>
// clang-format on

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

#include "base/text_win.h"
#include "base/threads.h"
#include "net/http_client.h"

namespace quorvane {
namespace {

constexpr DWORD kMaxRedirects = 3;  // a loop of redirects ends the request
// How often a caller waiting for an answer looks at its stop signal.
constexpr auto kStopCheck = std::chrono::milliseconds(50);

struct Handle {
  HINTERNET h = nullptr;
  ~Handle() {
    if (h != nullptr) WinHttpCloseHandle(h);
  }
};

HINTERNET OpenSession() {
  // The system's proxy settings, automatic configuration included where the system has it.
  HINTERNET session = WinHttpOpen(L"Quorvane", WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY,
                                  WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
  if (session == nullptr) {
    session = WinHttpOpen(L"Quorvane", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                          WINHTTP_NO_PROXY_BYPASS, 0);
  }
  return session;
}

struct Target {
  std::wstring host, path;
  INTERNET_PORT port = 0;
  bool secure = false;
};

std::optional<Target> ParseUrl(const std::string& url) {
  std::wstring wide = WideFromUtf8(url);
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  parts.dwHostNameLength = parts.dwUrlPathLength = parts.dwExtraInfoLength = 1;
  parts.dwSchemeLength = 1;
  if (!WinHttpCrackUrl(wide.c_str(), static_cast<DWORD>(wide.size()), 0, &parts)) {
    return std::nullopt;
  }
  if (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS) {
    return std::nullopt;
  }
  Target t;
  t.host.assign(parts.lpszHostName, parts.dwHostNameLength);
  t.path.assign(parts.lpszUrlPath, parts.dwUrlPathLength);
  if (parts.lpszExtraInfo != nullptr) t.path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  if (t.path.empty()) t.path = L"/";
  t.port = parts.nPort;
  t.secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
  return t;
}

void SetOption(HINTERNET h, DWORD option, DWORD value) {
  WinHttpSetOption(h, option, &value, sizeof value);
}

// WinHTTP's usual failures in a player's words: the system's own texts for them are terse, and
// missing where winhttp.dll carries none.
const char* WinHttpWords(DWORD code) {
  switch (code) {
    case ERROR_WINHTTP_TIMEOUT:
      return "the server did not answer in time";
    case ERROR_WINHTTP_NAME_NOT_RESOLVED:
      return "the server name could not be resolved";
    case ERROR_WINHTTP_CANNOT_CONNECT:
      return "the connection to the server failed";
    case ERROR_WINHTTP_CONNECTION_ERROR:
      return "the connection to the server was broken";
    case ERROR_WINHTTP_INVALID_SERVER_RESPONSE:
      return "the server's answer could not be understood";
    case ERROR_WINHTTP_SECURE_FAILURE:
      return "the server's certificate is not valid";
    default:
      return nullptr;
  }
}

// The error of the WinHTTP call that just failed, in words with its number.
std::unexpected<Error> CallFailed() {
  DWORD code = GetLastError();
  const char* words = WinHttpWords(code);
  std::string text = words != nullptr ? words : WindowsErrorText(code, L"winhttp.dll");
  return Fail(fmt::format("{} ({})", text, code),
              code == ERROR_WINHTTP_TIMEOUT ? ErrorCode::kTimeout : ErrorCode::kOther);
}

// A header of the answer as text; empty when it has none.
std::string TextHeader(HINTERNET request, DWORD which) {
  wchar_t value[512];
  DWORD size = sizeof value;
  if (!WinHttpQueryHeaders(request, which, WINHTTP_HEADER_NAME_BY_INDEX, value, &size,
                           WINHTTP_NO_HEADER_INDEX)) {
    return {};
  }
  return Utf8FromWide(std::wstring_view(value, size / sizeof(wchar_t)));
}

// Sends the request and reads the answer, its body up to the client's cap. `progressed` hears of
// every part of the answer that arrives.
Result<HttpResponse> Exchange(HINTERNET request, const std::string* formBody, size_t maxBody,
                              bool cutAtBound, const std::optional<HttpValidators>& ifChanged,
                              const std::function<void()>& progressed) {
  std::wstring headers;
  if (ifChanged) {
    if (auto etag = ValidatorValue(ifChanged->etag); !etag.empty()) {
      headers += L"If-None-Match: " + WideFromUtf8(etag) + L"\r\n";
    }
    if (auto modified = ValidatorValue(ifChanged->lastModified); !modified.empty()) {
      headers += L"If-Modified-Since: " + WideFromUtf8(modified) + L"\r\n";
    }
  }
  void* body = WINHTTP_NO_REQUEST_DATA;
  DWORD bodySize = 0;
  if (formBody != nullptr) {
    headers += L"Content-Type: application/x-www-form-urlencoded\r\n";
    body = const_cast<char*>(formBody->data());
    bodySize = static_cast<DWORD>(formBody->size());
  }
  if (!WinHttpSendRequest(request,
                          headers.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : headers.c_str(),
                          static_cast<DWORD>(headers.size()), body, bodySize, bodySize, 0) ||
      !WinHttpReceiveResponse(request, nullptr)) {
    return CallFailed();
  }
  progressed();
  HttpResponse response;
  DWORD status = 0, size = sizeof status;
  WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                      WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX);
  response.status = static_cast<long>(status);
  DWORD retryAfter = 0;  // in seconds: a date is not read here
  size = sizeof retryAfter;
  if (WinHttpQueryHeaders(request, WINHTTP_QUERY_RETRY_AFTER | WINHTTP_QUERY_FLAG_NUMBER,
                          WINHTTP_HEADER_NAME_BY_INDEX, &retryAfter, &size,
                          WINHTTP_NO_HEADER_INDEX) &&
      retryAfter > 0) {
    response.retryAfter = std::chrono::seconds(retryAfter);
  }
  response.validators.etag = ValidatorValue(TextHeader(request, WINHTTP_QUERY_ETAG));
  response.validators.lastModified =
      ValidatorValue(TextHeader(request, WINHTTP_QUERY_LAST_MODIFIED));
  DWORD promised = 0;
  size = sizeof promised;
  // The length of a compressed answer is not that of the body it decompresses to.
  bool hasLength =
      TextHeader(request, WINHTTP_QUERY_CONTENT_ENCODING).empty() &&
      WinHttpQueryHeaders(request, WINHTTP_QUERY_CONTENT_LENGTH | WINHTTP_QUERY_FLAG_NUMBER,
                          WINHTTP_HEADER_NAME_BY_INDEX, &promised, &size, WINHTTP_NO_HEADER_INDEX);
  while (true) {
    DWORD available = 0;
    if (!WinHttpQueryDataAvailable(request, &available)) return CallFailed();
    // The end of the stream before the promised length: the server broke off.
    if (available == 0 && hasLength && response.body.size() < promised) {
      return Fail(fmt::format("transfer closed with {} bytes remaining to read",
                              promised - response.body.size()));
    }
    if (available == 0) return response;
    if (available > maxBody - response.body.size()) {
      if (!cutAtBound) return Fail("response body too large");
      available = static_cast<DWORD>(maxBody - response.body.size());
      response.cut = true;
      if (available == 0) return response;
    }
    size_t at = response.body.size();
    response.body.resize(at + available);
    DWORD read = 0;
    if (!WinHttpReadData(request, response.body.data() + at, available, &read)) {
      return CallFailed();
    }
    progressed();
    response.body.resize(at + read);
    if (response.cut) return response;
  }
}

// One request, from the URL to the whole answer, on the calling thread. Errors without the
// method and URL, which the caller puts in front.
Result<HttpResponse> Request(const std::string& method, const std::string& url,
                             const std::optional<std::string>& formBody,
                             std::optional<Duration> limit, std::optional<Duration> silence,
                             size_t maxBody, bool cutAtBound,
                             const std::optional<HttpValidators>& ifChanged,
                             const std::function<void()>& progressed) {
  auto target = ParseUrl(url);
  if (!target) return Fail("unsupported or malformed URL");
  Handle session{OpenSession()};
  if (session.h == nullptr) return CallFailed();
  Handle connection{WinHttpConnect(session.h, target->host.c_str(), target->port, 0)};
  if (connection.h == nullptr) return CallFailed();
  std::wstring verb = WideFromUtf8(method);
  Handle request{WinHttpOpenRequest(connection.h, verb.c_str(), target->path.c_str(), nullptr,
                                    WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                    target->secure ? WINHTTP_FLAG_SECURE : 0)};
  if (request.h == nullptr) return CallFailed();
  // A redirect never takes a request from HTTPS to plain HTTP, where a password would be
  // readable on the way.
  SetOption(request.h, WINHTTP_OPTION_REDIRECT_POLICY,
            WINHTTP_OPTION_REDIRECT_POLICY_DISALLOW_HTTPS_TO_HTTP);
  SetOption(request.h, WINHTTP_OPTION_MAX_HTTP_AUTOMATIC_REDIRECTS, kMaxRedirects);
  // Asks for a compressed answer and decompresses it (where the system cannot, it asks for none).
  SetOption(request.h, WINHTTP_OPTION_DECOMPRESSION, WINHTTP_DECOMPRESSION_FLAG_ALL);
  // WinHTTP's connect, send and receive time-outs bound each wait for the server, so a silence
  // limit is theirs; the whole limit bounds the caller's wait.
  if (limit || silence) {
    int whole = static_cast<int>((limit ? *limit : *silence).count());
    int quiet = static_cast<int>((silence ? *silence : *limit).count());
    WinHttpSetTimeouts(request.h, whole, quiet, quiet, quiet);
  }
  return Exchange(request.h, formBody ? &*formBody : nullptr, maxBody, cutAtBound, ifChanged,
                  progressed);
}

// A request under way on a thread of its own: WinHTTP's blocked calls go on even when their
// handle is closed under them, so the caller waits for the answer no longer than its limit or
// its stop. A request left behind ends by WinHTTP's own time-outs, set to the same limit.
struct Pending {
  std::mutex mu;
  std::condition_variable done;
  std::optional<Result<HttpResponse>> answer;
  // When the request began or a part of its answer last came: the caller's silence limit counts
  // from it (WinHTTP's own receive time-out is not honoured everywhere, Wine among them).
  std::atomic<std::chrono::steady_clock::rep> lastProgress{
      std::chrono::steady_clock::now().time_since_epoch().count()};
};

std::shared_ptr<Pending> Started(const std::string& method, const std::string& url,
                                 const std::optional<std::string>& formBody,
                                 std::optional<Duration> limit, std::optional<Duration> silence,
                                 size_t maxBody, bool cutAtBound,
                                 const std::optional<HttpValidators>& ifChanged) {
  auto pending = std::make_shared<Pending>();
  auto run = [pending, method, url, formBody, limit, silence, maxBody, cutAtBound, ifChanged] {
    auto progressed = [&pending] {
      pending->lastProgress = std::chrono::steady_clock::now().time_since_epoch().count();
    };
    auto answer =
        Request(method, url, formBody, limit, silence, maxBody, cutAtBound, ifChanged, progressed);
    {
      std::lock_guard lock(pending->mu);
      pending->answer = std::move(answer);
    }
    pending->done.notify_all();
  };
  // No thread to spare: the request runs here, bounded by WinHTTP's time-outs.
  if (!TryStartDetached("[http] request", run)) run();
  return pending;
}

Result<HttpResponse> Wait(const std::shared_ptr<Pending>& pending, std::optional<Duration> limit,
                          std::optional<Duration> silence, const StopSignal* stop) {
  using Clock = std::chrono::steady_clock;
  auto deadline = limit ? Clock::now() + *limit : Clock::time_point::max();
  std::unique_lock lock(pending->mu);
  while (!pending->answer) {
    auto now = Clock::now();
    if (now >= deadline) return Fail("operation timed out", ErrorCode::kTimeout);
    if (silence &&
        now - Clock::time_point(Clock::duration(pending->lastProgress.load())) >= *silence) {
      return Fail("no data from the server in time", ErrorCode::kTimeout);
    }
    if (stop != nullptr && stop->Stopped()) return Fail("stopped");
    pending->done.wait_for(
        lock, std::min<std::chrono::steady_clock::duration>(kStopCheck, deadline - now));
  }
  return std::move(*pending->answer);
}

}  // namespace

Result<HttpResponse> HttpClient::perform(const Request& request) const {
  const std::string& method = request.method;
  const std::string& url = request.url;
  auto fail = [&](const Error& why) {
    return Fail(fmt::format("{} {}: {}", method, url, why.message), why.code);
  };
  if (stop_ != nullptr && stop_->Stopped()) return fail({ErrorCode::kOther, "stopped"});
  std::optional<std::string> body;
  if (request.formBody != nullptr) body = *request.formBody;
  std::optional<HttpValidators> ifChanged;
  if (request.ifChanged != nullptr) ifChanged = *request.ifChanged;
  auto answer = Wait(Started(method, url, body, limit_, silenceLimit_, request.maxBodyBytes,
                             request.cutAtBound, ifChanged),
                     limit_, silenceLimit_, stop_);
  if (!answer) return fail(answer.error());
  return answer;
}

}  // namespace quorvane
