// Fuzzes the version reader with a program's bytes: never a read past them.
#include <cstdint>
#include <string_view>

#include "wc3/file_version.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  (void)quorvane::wc3::VersionInProgram(
      std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
