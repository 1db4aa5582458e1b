// libcurl, loaded on the first request instead of at start: with its TLS and directory
// libraries it is most of what the program maps, and a start-up that makes no request (or makes
// it in the background) need not wait for it.
#pragma once

#include <curl/curl.h>

#include "base/error.h"

namespace quorvane {

struct CurlApi {
  decltype(&curl_global_init) globalInit;
  decltype(&curl_easy_init) easyInit;
  decltype(&curl_easy_setopt) easySetopt;
  decltype(&curl_easy_perform) easyPerform;
  decltype(&curl_easy_getinfo) easyGetinfo;
  decltype(&curl_easy_cleanup) easyCleanup;
  decltype(&curl_easy_strerror) easyStrerror;
  decltype(&curl_slist_append) slistAppend;
  decltype(&curl_slist_free_all) slistFreeAll;
};

// The library, loaded and set up once (thread-safe); an error when it cannot be loaded.
Result<const CurlApi*> Curl();

}  // namespace quorvane
