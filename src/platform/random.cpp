// Secrets from the operating system's random source.
#include "platform/random.h"

#include <fmt/format.h>
#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/hex.h"

namespace quorvane {

// Draws bytes from the kernel until the buffer is full, as one call may give fewer, and returns
// two hex digits for each: 16 bytes give 32 digits.
Result<std::string> RandomHex(size_t bytes) {
  std::vector<std::uint8_t> buffer(bytes);
  size_t done = 0;
  while (done < bytes) {
    ssize_t n = getrandom(buffer.data() + done, bytes - done, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Fail(fmt::format("getrandom: {}", std::strerror(errno)));
    done += static_cast<size_t>(n);
  }
  return EncodeHexLower(buffer);
}

bool ConstantTimeEqual(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    // Differences gather here without ending the loop, so the time taken doesn't tell where the
    // first one is.
    diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  }
  return diff == 0;
}

}  // namespace quorvane
