// Random bytes from the kernel.
#include <fmt/format.h>
#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "base/hex.h"
#include "crypto/random.h"

namespace quorvane {

Result<std::string> RandomHex(size_t bytes) {
  std::vector<std::uint8_t> buffer(bytes);
  size_t done = 0;
  while (done < bytes) {
    // The kernel may deliver fewer bytes than asked for, so each call continues where the last one
    // stopped.
    ssize_t n = getrandom(buffer.data() + done, bytes - done, 0);
    // A signal that interrupts the call is no failure: ask again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Fail(fmt::format("getrandom: {}", std::strerror(errno)));
    done += static_cast<size_t>(n);
  }
  return EncodeHexLower(buffer);
}

}  // namespace quorvane
