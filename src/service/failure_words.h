// What went wrong with a request to one of the network's services, as a player reads it: never
// a request line, a service's address or an HTTP library's own text, which mean nothing to a
// player and can carry what the page need not show.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace quorvane::service {

// "the server answered 503", "the server did not answer in time", "the connection broke off",
// "its answer was too large", "the server could not be reached"; `who` names the server. A
// failure that already speaks of the answer ("its answer was not a game list") is kept.
std::string FailureWords(const Error& error, std::string_view who = "the server");

// The same for a request the player is waiting for: one that did not get through at all adds
// what to do ("— check your connection"). Failures that are no failure of the request (the
// account service's own error text, an answer that could not be read) are kept as they are.
std::string FailureWordsForPlayer(const Error& error, std::string_view who);

}  // namespace quorvane::service
