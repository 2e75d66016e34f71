// Finding libcups's functions, and the process's one copy of them.
#include "cups_api.h"

#include <optional>
#include <type_traits>

namespace platform {

bool LoadCupsApi(const char *libraryName, SharedLibrary &library, CupsApi &api) {
  api = CupsApi{};
  if (!library.Open(libraryName)) return false;
  CupsApi found;
  // One function a line.
  // clang-format off
  const bool complete = library.Find("cupsServer", found.cupsServer) &&
                        library.Find("cupsEncryption", found.cupsEncryption) &&
                        library.Find("cupsDoRequest", found.cupsDoRequest) &&
                        library.Find("httpConnect2", found.httpConnect2) &&
                        library.Find("httpSetTimeout", found.httpSetTimeout) &&
                        library.Find("httpClose", found.httpClose) &&
                        library.Find("ippPort", found.ippPort) &&
                        library.Find("ippNewRequest", found.ippNewRequest) &&
                        library.Find("ippAddStrings", found.ippAddStrings) &&
                        library.Find("ippDelete", found.ippDelete) &&
                        library.Find("ippGetStatusCode", found.ippGetStatusCode) &&
                        library.Find("ippFirstAttribute", found.ippFirstAttribute) &&
                        library.Find("ippNextAttribute", found.ippNextAttribute) &&
                        library.Find("ippGetGroupTag", found.ippGetGroupTag) &&
                        library.Find("ippGetName", found.ippGetName) &&
                        library.Find("ippGetValueTag", found.ippGetValueTag) &&
                        library.Find("ippGetString", found.ippGetString);
  // clang-format on
  if (!complete) return false;
  api = found;
  return true;
}

namespace {

std::optional<CupsApi> OpenProcessCups() {
  SharedLibrary library;
  CupsApi api;
  if (!LoadCupsApi(kCupsLibraryName, library, api)) return std::nullopt;
  // Never closed: libcups keeps per-thread state whose clean-up runs when
  // each thread ends, and that code must still be mapped then, as it was
  // when libcups was linked.
  library.Release();
  return api;
}

}  // namespace

const CupsApi *CupsOrNull() {
  // Built once, thread-safely; the table has no destructor, so it stays
  // usable from other static destructors.
  static const std::optional<CupsApi> s_api = OpenProcessCups();
  static_assert(std::is_trivially_destructible_v<std::optional<CupsApi>>);
  return s_api ? &*s_api : nullptr;
}

}  // namespace platform
