// libcurl, loaded on the first request.
#include "platform/curl_api.h"

#include <dlfcn.h>
#include <fmt/format.h>

#include <mutex>

namespace quorvane {
namespace {

// Opens libcurl with dlopen and fills a table of function pointers that callers use in place of
// linked symbols. Curl() runs Load() on its first call and hands out the same table, or the same
// error, from then on.
constexpr const char* kLibrary = "libcurl.so.4";

template <typename Fn>
bool Bind(void* library, const char* name, Fn& fn) {
  fn = reinterpret_cast<Fn>(dlsym(library, name));
  return fn != nullptr;
}

Result<CurlApi> Load() {
  void* lib = dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
  if (lib == nullptr) return Fail(fmt::format("cannot load {}: {}", kLibrary, dlerror()));
  CurlApi api{};
  // The chain stops at the first name not found, so the dlerror() text below is about that
  // function.
  bool ok = Bind(lib, "curl_global_init", api.global_init) &&
            Bind(lib, "curl_easy_init", api.easy_init) &&
            Bind(lib, "curl_easy_setopt", api.easy_setopt) &&
            Bind(lib, "curl_easy_perform", api.easy_perform) &&
            Bind(lib, "curl_easy_getinfo", api.easy_getinfo) &&
            Bind(lib, "curl_easy_cleanup", api.easy_cleanup) &&
            Bind(lib, "curl_easy_strerror", api.easy_strerror) &&
            Bind(lib, "curl_slist_append", api.slist_append) &&
            Bind(lib, "curl_slist_free_all", api.slist_free_all);
  if (!ok) return Fail(fmt::format("{} lacks a function: {}", kLibrary, dlerror()));
  if (api.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return Fail("curl_global_init failed");
  return api;  // the library stays loaded for the life of the process
}

}  // namespace

Result<const CurlApi*> Curl() {
  // A failed load is kept too: later calls return its error without trying again.
  static const Result<CurlApi> api = Load();  // thread-safe once
  if (!api) return std::unexpected(api.error());
  return &*api;
}

}  // namespace quorvane
