// libcurl, loaded on the first request instead of at start: with its TLS and directory
// libraries it is most of what the program maps, and a start-up that makes no request (or makes
// it in the background) need not wait for it.
#pragma once

#include <curl/curl.h>

#include "platform/error.h"

namespace quorvane {

struct CurlApi {
  decltype(&curl_global_init) global_init;
  decltype(&curl_easy_init) easy_init;
  decltype(&curl_easy_setopt) easy_setopt;
  decltype(&curl_easy_perform) easy_perform;
  decltype(&curl_easy_getinfo) easy_getinfo;
  decltype(&curl_easy_cleanup) easy_cleanup;
  decltype(&curl_easy_strerror) easy_strerror;
  decltype(&curl_slist_append) slist_append;
  decltype(&curl_slist_free_all) slist_free_all;
};

// The library, loaded and set up once (thread-safe); an error when it cannot be loaded.
Result<const CurlApi*> Curl();

}  // namespace quorvane
