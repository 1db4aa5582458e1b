// Proof that one knows a key without handing it over: an HMAC-SHA256 over a fresh challenge,
// from the system's cryptography library (OpenSSL; BCrypt on Windows). A second start and
// `quorvane --quit` use it to tell the running client's page server from whoever else answers at
// its address, and the server to tell them from anyone else who asks.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorvane {

// The lower-case hex HMAC-SHA256 under `key` of `purpose`, a line break and `challenge`. Each
// purpose is its own proof: a server's answer is never a client's. None when the library failed.
std::optional<std::string> KeyProof(std::string_view key, std::string_view purpose,
                                    std::string_view challenge);

// True when `challenge` has the shape of one: 32 to 128 lower-case hex digits.
bool IsChallenge(std::string_view challenge);

}  // namespace quorvane
