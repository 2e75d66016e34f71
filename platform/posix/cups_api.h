// The libcups functions that list the printer queues, found in
// libcups.so.2 when queues are first listed, so processes that never ask
// for them do not load libcups and its libraries. Internal to the POSIX
// backend.
#pragma once

#include "shared_library.h"

#include <platform/export.h>

#include <cups/cups.h>

namespace platform {

// The soname of the libcups ABI these declarations describe. There is no
// fallback to the unversioned name: that is a development link, and
// libcups 3 (libcups.so.3) changed the signatures of these functions.
inline constexpr const char *kCupsLibraryName = "libcups.so.2";

// One pointer per function, named as the function, typed by libcups's own
// declaration (qualified, as the member of the same name hides it).
struct CupsApi {
  decltype(&::cupsServer) cupsServer = nullptr;
  decltype(&::cupsEncryption) cupsEncryption = nullptr;
  decltype(&::cupsDoRequest) cupsDoRequest = nullptr;
  decltype(&::httpConnect2) httpConnect2 = nullptr;
  decltype(&::httpSetTimeout) httpSetTimeout = nullptr;
  decltype(&::httpClose) httpClose = nullptr;
  decltype(&::ippPort) ippPort = nullptr;
  decltype(&::ippNewRequest) ippNewRequest = nullptr;
  decltype(&::ippAddStrings) ippAddStrings = nullptr;
  decltype(&::ippDelete) ippDelete = nullptr;
  decltype(&::ippGetStatusCode) ippGetStatusCode = nullptr;
  decltype(&::ippFirstAttribute) ippFirstAttribute = nullptr;
  decltype(&::ippNextAttribute) ippNextAttribute = nullptr;
  decltype(&::ippGetGroupTag) ippGetGroupTag = nullptr;
  decltype(&::ippGetName) ippGetName = nullptr;
  decltype(&::ippGetValueTag) ippGetValueTag = nullptr;
  decltype(&::ippGetString) ippGetString = nullptr;
};

// Opens libraryName into library and fills api with every function above.
// False when the library cannot be opened or lacks one of them: api is then
// all null and library.Error() says what failed.
V2PLATFORM_API bool LoadCupsApi(const char *libraryName, SharedLibrary &library, CupsApi &api);

// The process's libcups: opened on the first call, once, whichever threads
// call; it then stays loaded until the process ends. Null when libcups
// cannot be opened or lacks a function; every later call answers the same.
V2PLATFORM_API const CupsApi *CupsOrNull();

// The process's libcups, for code that runs only once CupsOrNull() has
// answered with it (the holders of objects that libcups made).
inline const CupsApi &Cups() {
  return *CupsOrNull();
}

}  // namespace platform
