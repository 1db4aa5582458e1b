// Fuzzes the bodies of both game lists.
#include "feeds/list_bodies.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  std::string body(reinterpret_cast<const char*>(data), size);
  (void)quorvane::feeds::ParseTolvaLinkGames(body);
  (void)quorvane::feeds::ParseHiveGames(body);
  return 0;
}
