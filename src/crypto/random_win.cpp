// Random bytes from the system's preferred generator.
// The system headers in the order they need one another.
// clang-format off
#include <windows.h>
#include <bcrypt.h>
// clang-format on

#include <fmt/format.h>

#include <vector>

#include "base/hex.h"
#include "crypto/random.h"

namespace quorvane {

Result<std::string> RandomHex(size_t bytes) {
  std::vector<std::uint8_t> buffer(bytes);
  NTSTATUS rc = BCryptGenRandom(nullptr, buffer.data(), static_cast<ULONG>(buffer.size()),
                                BCRYPT_USE_SYSTEM_PREFERRED_RNG);
  if (rc != 0)
    return Fail(fmt::format("BCryptGenRandom: status {:#x}", static_cast<unsigned long>(rc)));
  return EncodeHexLower(buffer);
}

}  // namespace quorvane
