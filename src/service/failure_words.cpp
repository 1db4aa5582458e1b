// Failures in a player's words.
#include "service/failure_words.h"

#include <fmt/format.h>

#include <array>

namespace quorvane::service {
namespace {

bool BrokeOff(std::string_view message) {
  constexpr std::array<std::string_view, 5> kBroken = {"partial", "closed", "reset", "Recv failure",
                                                       "Failure when receiving"};
  for (std::string_view broken : kBroken) {
    if (message.find(broken) != std::string_view::npos) return true;
  }
  return false;
}

// A failure of the transport rather than of what an answer said: the client's messages start
// with the request ("GET http://…: …"), the service's refusals with "HTTP ".
bool OfTheRequest(const Error& error) {
  const std::string& m = error.message;
  return error.code == ErrorCode::kTimeout || error.code == ErrorCode::kUnauthorized ||
         m.starts_with("HTTP ") || m.find("://") != std::string::npos;
}

// One failure in words; `unreachable` is what a request that got nowhere says.
std::string Words(const Error& error, std::string_view who, std::string_view unreachable) {
  const std::string& m = error.message;
  if (m.starts_with("HTTP ")) return fmt::format("{} answered {}", who, m.substr(5));
  if (error.code == ErrorCode::kTimeout) return fmt::format("{} did not answer in time", who);
  if (m.find("too large") != std::string::npos) return "its answer was too large";
  if (m.starts_with("its answer")) return m;
  if (BrokeOff(m)) return "the connection broke off";
  return fmt::format("{} could not be reached{}", who, unreachable);
}

}  // namespace

std::string FailureWords(const Error& error, std::string_view who) { return Words(error, who, ""); }

std::string FailureWordsForPlayer(const Error& error, std::string_view who) {
  if (!OfTheRequest(error)) return error.message;
  return Words(error, who, " \u2014 check your connection");
}

}  // namespace quorvane::service
