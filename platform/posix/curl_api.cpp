// Finding libcurl's functions, and the process's one copy of them.
#include "curl_api.h"

namespace platform {

// Resolves the libcurl functions by name, and for the process's shared table also runs libcurl's
// global set-up. Loading and set-up are separate steps: a table filled directly through
// LoadCurlApi has not been initialised, while CurlOrNull passes both steps to ProcessApiTable.
bool LoadCurlApi(const char *libraryName, SharedLibrary &library, CurlApi &api) {
  return LoadApiTable(libraryName, library, api, [](SharedLibrary &l, CurlApi &t) {
    return l.Find("curl_global_init", t.global_init) && l.Find("curl_easy_init", t.easy_init) &&
           l.Find("curl_easy_cleanup", t.easy_cleanup) && l.Find("curl_easy_setopt", t.easy_setopt) &&
           l.Find("curl_easy_getinfo", t.easy_getinfo) && l.Find("curl_easy_pause", t.easy_pause) &&
           l.Find("curl_multi_init", t.multi_init) && l.Find("curl_multi_cleanup", t.multi_cleanup) &&
           l.Find("curl_multi_add_handle", t.multi_add_handle) &&
           l.Find("curl_multi_remove_handle", t.multi_remove_handle) &&
           l.Find("curl_multi_perform", t.multi_perform) &&
           l.Find("curl_multi_info_read", t.multi_info_read) && l.Find("curl_multi_poll", t.multi_poll) &&
           l.Find("curl_multi_wakeup", t.multi_wakeup) && l.Find("curl_slist_append", t.slist_append) &&
           l.Find("curl_slist_free_all", t.slist_free_all);
  });
}

namespace {

// curl_global_init, once for the process, before any handle exists.
bool Initialise(const CurlApi &api) {
  // Any code other than CURLE_OK counts as failure, which CurlOrNull reports as null even though
  // every function was found.
  return api.global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
}

}  // namespace

const CurlApi *CurlOrNull() {
  return ProcessApiTable(LoadCurlApi, kCurlLibraryName, Initialise);
}

}  // namespace platform
