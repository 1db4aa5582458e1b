// The HTTP client on Windows, over WinHTTP: the system's certificates and proxy settings.
#include <fmt/format.h>
// The system headers in the order they need one another.
// clang-format off
#include <windows.h>
#include <winhttp.h>
// clang-format on

#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/http_client.h"
#include "platform/text_win.h"

namespace quorvane {
namespace {

constexpr DWORD kMaxRedirects = 10;  // a loop of redirects ends the request
// How often a request without a time limit looks at its stop signal.
constexpr auto kStopCheck = std::chrono::milliseconds(50);

struct Handle {
  HINTERNET h = nullptr;
  ~Handle() {
    if (h != nullptr) WinHttpCloseHandle(h);
  }
};

std::string WinHttpErrorText(DWORD code) {
  wchar_t* text = nullptr;
  DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_IGNORE_INSERTS,
      GetModuleHandleW(L"winhttp.dll"), code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string message = n > 0 ? Utf8FromWide(std::wstring_view(text, n)) : "";
  LocalFree(text);
  while (!message.empty() && std::string_view(" .\r\n").find(message.back()) != std::string::npos) {
    message.pop_back();
  }
  return message.empty() ? WindowsErrorText(code) : message;
}

// Ends a request from the side when its time is up or its stop signal comes: WinHTTP's own
// time-outs count each step apart, and a blocked call returns only when its handle is closed.
class Canceller {
 public:
  Canceller(HINTERNET request, std::optional<Duration> limit, const StopSignal* stop)
      : request_(request) {
    if (!limit && stop == nullptr) return;
    auto deadline = limit ? std::chrono::steady_clock::now() + *limit
                          : std::chrono::steady_clock::time_point::max();
    // Without a thread for it (the system refused one), WinHTTP's own time-outs still apply.
    try {
      thread_ = std::thread([this, deadline, stop] { Watch(deadline, stop); });
    } catch (const std::system_error&) {
    }
  }
  ~Canceller() { Finish(); }

  // Ends the watch; says why the request was ended from the side, if it was (its handle is
  // then closed already).
  std::optional<ErrorCode> Finish() {
    {
      std::lock_guard lock(mu_);
      done_ = true;
    }
    cv_.notify_all();
    if (thread_.joinable()) thread_.join();
    return cancelled_;
  }

 private:
  void Watch(std::chrono::steady_clock::time_point deadline, const StopSignal* stop) {
    std::unique_lock lock(mu_);
    while (!done_) {
      if (std::chrono::steady_clock::now() >= deadline) return Cancel(ErrorCode::kTimeout);
      if (stop != nullptr && stop->Stopped()) return Cancel(ErrorCode::kClosed);
      cv_.wait_for(lock, std::min<std::chrono::steady_clock::duration>(
                             kStopCheck, deadline - std::chrono::steady_clock::now()));
    }
  }

  void Cancel(ErrorCode why) {
    cancelled_ = why;
    WinHttpCloseHandle(request_);
  }

  HINTERNET request_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool done_ = false;
  std::optional<ErrorCode> cancelled_;
  std::thread thread_;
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

// The error of the WinHTTP call that just failed.
std::unexpected<Error> CallFailed() {
  DWORD code = GetLastError();
  return Fail(WinHttpErrorText(code),
              code == ERROR_WINHTTP_TIMEOUT ? ErrorCode::kTimeout : ErrorCode::kOther);
}

// Sends the request and reads the answer, its body up to the client's cap.
Result<HttpResponse> Exchange(HINTERNET request, const std::string* formBody) {
  std::wstring headers;
  void* body = WINHTTP_NO_REQUEST_DATA;
  DWORD bodySize = 0;
  if (formBody != nullptr) {
    headers = L"Content-Type: application/x-www-form-urlencoded\r\n";
    body = const_cast<char*>(formBody->data());
    bodySize = static_cast<DWORD>(formBody->size());
  }
  if (!WinHttpSendRequest(request,
                          headers.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : headers.c_str(),
                          static_cast<DWORD>(headers.size()), body, bodySize, bodySize, 0) ||
      !WinHttpReceiveResponse(request, nullptr)) {
    return CallFailed();
  }
  HttpResponse response;
  DWORD status = 0, size = sizeof status;
  WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                      WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX);
  response.status = static_cast<long>(status);
  DWORD promised = 0;
  size = sizeof promised;
  bool hasLength =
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
    if (response.body.size() + available > HttpClient::kMaxBodyBytes)
      return Fail("response body too large");
    size_t at = response.body.size();
    response.body.resize(at + available);
    DWORD read = 0;
    if (!WinHttpReadData(request, response.body.data() + at, available, &read)) {
      return CallFailed();
    }
    response.body.resize(at + read);
  }
}

}  // namespace

HttpClient::HttpClient(std::optional<Duration> limit, const StopSignal* stop)
    : limit_(limit), stop_(stop) {}

Result<HttpResponse> HttpClient::Get(const std::string& url) const {
  return Perform("GET", url, nullptr);
}

Result<HttpResponse> HttpClient::PostForm(const std::string& url, const Form& form) const {
  std::string body = EncodeForm(form);
  return Perform("POST", url, &body);
}

Result<HttpResponse> HttpClient::Perform(const std::string& method, const std::string& url,
                                         const std::string* formBody) const {
  auto fail = [&](std::string why, ErrorCode code = ErrorCode::kOther) {
    return Fail(fmt::format("{} {}: {}", method, url, why), code);
  };
  if (stop_ != nullptr && stop_->Stopped()) return fail("stopped");
  auto target = ParseUrl(url);
  if (!target) return fail("unsupported or malformed URL");
  Handle session{OpenSession()};
  if (session.h == nullptr) return fail(WinHttpErrorText(GetLastError()));
  if (limit_) {
    int ms = static_cast<int>(limit_->count());
    WinHttpSetTimeouts(session.h, ms, ms, ms, ms);
  }
  Handle connection{WinHttpConnect(session.h, target->host.c_str(), target->port, 0)};
  if (connection.h == nullptr) return fail(WinHttpErrorText(GetLastError()));
  std::wstring verb = WideFromUtf8(method);
  HINTERNET request = WinHttpOpenRequest(connection.h, verb.c_str(), target->path.c_str(), nullptr,
                                         WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                         target->secure ? WINHTTP_FLAG_SECURE : 0);
  if (request == nullptr) return fail(WinHttpErrorText(GetLastError()));
  // A redirect never takes a request from HTTPS to plain HTTP, where a password would be
  // readable on the way.
  SetOption(request, WINHTTP_OPTION_REDIRECT_POLICY,
            WINHTTP_OPTION_REDIRECT_POLICY_DISALLOW_HTTPS_TO_HTTP);
  SetOption(request, WINHTTP_OPTION_MAX_HTTP_AUTOMATIC_REDIRECTS, kMaxRedirects);
  if (limit_) {
    int ms = static_cast<int>(limit_->count());
    WinHttpSetTimeouts(request, ms, ms, ms, ms);
  }
  Canceller canceller(request, limit_, stop_);
  auto result = Exchange(request, formBody);
  if (auto why = canceller.Finish()) {
    if (*why == ErrorCode::kTimeout) return fail("operation timed out", ErrorCode::kTimeout);
    return fail("stopped");
  }
  WinHttpCloseHandle(request);
  if (!result) return fail(result.error().message, result.error().code);
  return result;
}

}  // namespace quorvane
