// The libcurl functions the HTTP transport calls, found in libcurl.so.4 when
// the first session is opened, so processes that never make an HTTP
// request do not load libcurl and its TLS, Kerberos and LDAP libraries.
// Internal to the POSIX backend.
#pragma once

#include "shared_library.h"

#include <platform/export.h>

#include <curl/curl.h>

namespace platform {

// The soname of the libcurl ABI these declarations describe. There is no
// fallback to the unversioned name: that is a development link, which may
// point at a library of another ABI.
inline constexpr const char *kCurlLibraryName = "libcurl.so.4";

// One pointer per function, named after it without "curl_", typed by
// libcurl's own declaration.
struct CurlApi {
  decltype(&curl_global_init) global_init = nullptr;
  decltype(&curl_easy_init) easy_init = nullptr;
  decltype(&curl_easy_cleanup) easy_cleanup = nullptr;
  decltype(&curl_easy_setopt) easy_setopt = nullptr;
  decltype(&curl_easy_getinfo) easy_getinfo = nullptr;
  decltype(&curl_easy_pause) easy_pause = nullptr;
  decltype(&curl_multi_init) multi_init = nullptr;
  decltype(&curl_multi_cleanup) multi_cleanup = nullptr;
  decltype(&curl_multi_add_handle) multi_add_handle = nullptr;
  decltype(&curl_multi_remove_handle) multi_remove_handle = nullptr;
  decltype(&curl_multi_perform) multi_perform = nullptr;
  decltype(&curl_multi_info_read) multi_info_read = nullptr;
  decltype(&curl_multi_poll) multi_poll = nullptr;
  decltype(&curl_multi_wakeup) multi_wakeup = nullptr;
  decltype(&curl_slist_append) slist_append = nullptr;
  decltype(&curl_slist_free_all) slist_free_all = nullptr;
};

// Opens libraryName into library and fills api with every function above.
// False when the library cannot be opened or lacks one of them: api is then
// all null and library.Error() says what failed. Initialises nothing.
V2PLATFORM_API bool LoadCurlApi(const char *libraryName, SharedLibrary &library, CurlApi &api);

// The process's libcurl: opened and initialised (curl_global_init) on the
// first call, once, whichever threads call; it then stays loaded until the
// process ends. Null when libcurl cannot be opened, lacks a function or
// does not initialise; every later call answers the same.
V2PLATFORM_API const CurlApi *CurlOrNull();

// The process's libcurl, for code that runs only once CurlOrNull() has
// answered with it: everything below an open HTTP session.
inline const CurlApi &Curl() {
  return *CurlOrNull();
}

}  // namespace platform
