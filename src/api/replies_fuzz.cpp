// Fuzzes what the client reads from files and services it does not control: the settings file
// and the account service's replies.
#include "api/accounts.h"
#include "settings/config.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  using namespace quorvane::api;
  std::string text(reinterpret_cast<const char*>(data), size);
  quorvane::settings::Config config;
  (void)quorvane::settings::ParseConfig(text, config);
  if (auto login = ParseLogin(text)) (void)RespondJSON(ToJson(*login));
  (void)ParseError(text);
  return 0;
}
