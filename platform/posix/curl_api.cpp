// Finding libcurl's functions, and the process's one copy of them.
#include "curl_api.h"

#include <optional>
#include <type_traits>

namespace platform {

bool LoadCurlApi(const char *libraryName, SharedLibrary &library, CurlApi &api) {
  api = CurlApi{};
  if (!library.Open(libraryName)) return false;
  CurlApi found;
  const bool complete = library.Find("curl_global_init", found.global_init) &&
                        library.Find("curl_easy_init", found.easy_init) &&
                        library.Find("curl_easy_cleanup", found.easy_cleanup) &&
                        library.Find("curl_easy_setopt", found.easy_setopt) &&
                        library.Find("curl_easy_getinfo", found.easy_getinfo) &&
                        library.Find("curl_easy_pause", found.easy_pause) &&
                        library.Find("curl_multi_init", found.multi_init) &&
                        library.Find("curl_multi_cleanup", found.multi_cleanup) &&
                        library.Find("curl_multi_add_handle", found.multi_add_handle) &&
                        library.Find("curl_multi_remove_handle", found.multi_remove_handle) &&
                        library.Find("curl_multi_perform", found.multi_perform) &&
                        library.Find("curl_multi_info_read", found.multi_info_read) &&
                        library.Find("curl_multi_poll", found.multi_poll) &&
                        library.Find("curl_multi_wakeup", found.multi_wakeup) &&
                        library.Find("curl_slist_append", found.slist_append) &&
                        library.Find("curl_slist_free_all", found.slist_free_all);
  if (!complete) return false;
  api = found;
  return true;
}

namespace {

std::optional<CurlApi> OpenProcessCurl() {
  SharedLibrary library;
  CurlApi api;
  if (!LoadCurlApi(kCurlLibraryName, library, api)) return std::nullopt;
  if (api.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return std::nullopt;
  // Never closed: handles of libcurl may outlive every object of ours that
  // could close it (static destructors, exit handlers), as they could when
  // libcurl was linked.
  library.Release();
  return api;
}

}  // namespace

const CurlApi *CurlOrNull() {
  // Built once, thread-safely; the table has no destructor, so it stays
  // usable from other static destructors.
  static const std::optional<CurlApi> s_api = OpenProcessCurl();
  static_assert(std::is_trivially_destructible_v<std::optional<CurlApi>>);
  return s_api ? &*s_api : nullptr;
}

}  // namespace platform
