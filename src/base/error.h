// Errors as values: every operation that can fail returns Result<T> or Status.
#pragma once

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <utility>

namespace quorvane {

enum class ErrorCode {
  kOther,
  kEndOfStream,   // the peer closed the stream cleanly
  kTimeout,       // a deadline or an overall time limit ran out
  kClosed,        // the socket was closed on our side
  kUnauthorized,  // a service refused the request's credentials (HTTP 401)
  kRefused,       // a connection was refused: nothing listens there (any more)
};

struct Error {
  ErrorCode code = ErrorCode::kOther;
  std::string message;
  // A server that failed and said when to ask again (an HTTP Retry-After); none when none did.
  std::optional<std::chrono::seconds> retryAfter = std::nullopt;
};

template <typename T>
using Result = std::expected<T, Error>;
using Status = std::expected<void, Error>;

inline std::unexpected<Error> Fail(std::string message, ErrorCode code = ErrorCode::kOther) {
  return std::unexpected<Error>(Error{code, std::move(message)});
}

}  // namespace quorvane
