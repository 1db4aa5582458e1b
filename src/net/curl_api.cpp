// libcurl, loaded on the first request.
#include "net/curl_api.h"

#include <dlfcn.h>
#include <fmt/format.h>

#include <mutex>

namespace quorvane {
namespace {

constexpr const char* kLibrary = "libcurl.so.4";

template <typename Fn>
bool Bind(void* library, const char* name, Fn& fn) {
  // The cast takes its type from the field passed in, so each pointer gets the signature curl.h
  // declares for that function.
  fn = reinterpret_cast<Fn>(dlsym(library, name));
  return fn != nullptr;
}

Result<CurlApi> Load() {
  // RTLD_NOW resolves the library's own symbols here, so a missing one fails the load instead of a
  // later request.
  void* lib = dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
  if (lib == nullptr) return Fail(fmt::format("cannot load {}: {}", kLibrary, dlerror()));
  CurlApi api{};
  // Stops at the first missing name, so dlerror() below still describes that lookup.
  bool ok = Bind(lib, "curl_global_init", api.globalInit) &&
            Bind(lib, "curl_easy_init", api.easyInit) &&
            Bind(lib, "curl_easy_setopt", api.easySetopt) &&
            Bind(lib, "curl_easy_perform", api.easyPerform) &&
            Bind(lib, "curl_easy_getinfo", api.easyGetinfo) &&
            Bind(lib, "curl_easy_cleanup", api.easyCleanup) &&
            Bind(lib, "curl_easy_strerror", api.easyStrerror) &&
            Bind(lib, "curl_slist_append", api.slistAppend) &&
            Bind(lib, "curl_slist_free_all", api.slistFreeAll);
  if (!ok) return Fail(fmt::format("{} lacks a function: {}", kLibrary, dlerror()));
  if (api.globalInit(CURL_GLOBAL_DEFAULT) != CURLE_OK) return Fail("curl_global_init failed");
  return api;  // the library stays loaded for the life of the process
}

}  // namespace

Result<const CurlApi*> Curl() {
  // A failed load is kept as well: later calls get the same error without trying again.
  static const Result<CurlApi> kApi = Load();  // thread-safe once
  if (!kApi) return std::unexpected(kApi.error());
  return &*kApi;
}

}  // namespace quorvane
