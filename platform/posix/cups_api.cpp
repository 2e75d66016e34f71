// Finding libcups's functions, and the process's one copy of them.
#include "cups_api.h"

namespace platform {

// Resolves the libcups functions by name into a table of typed pointers. LoadCupsApi does the
// look-ups for whichever library name it is given, and CupsOrNull runs it through the shared
// once-per-process loader with the fixed soname.
bool LoadCupsApi(const char *libraryName, SharedLibrary &library, CupsApi &api) {
  // The look-ups stop at the first missing name. Each string must match its member:
  // ippFirstAttribute and ippNextAttribute have the same signature, so the compiler would not
  // notice if they were swapped.
  return LoadApiTable(libraryName, library, api, [](SharedLibrary &l, CupsApi &t) {
    // One function a line.
    // clang-format off
    return l.Find("cupsServer", t.cupsServer) &&
           l.Find("cupsEncryption", t.cupsEncryption) &&
           l.Find("cupsDoRequest", t.cupsDoRequest) &&
           l.Find("httpConnect2", t.httpConnect2) &&
           l.Find("httpSetTimeout", t.httpSetTimeout) &&
           l.Find("httpClose", t.httpClose) &&
           l.Find("ippPort", t.ippPort) &&
           l.Find("ippNewRequest", t.ippNewRequest) &&
           l.Find("ippAddStrings", t.ippAddStrings) &&
           l.Find("ippDelete", t.ippDelete) &&
           l.Find("ippGetStatusCode", t.ippGetStatusCode) &&
           l.Find("ippFirstAttribute", t.ippFirstAttribute) &&
           l.Find("ippNextAttribute", t.ippNextAttribute) &&
           l.Find("ippGetGroupTag", t.ippGetGroupTag) &&
           l.Find("ippGetName", t.ippGetName) &&
           l.Find("ippGetValueTag", t.ippGetValueTag) &&
           l.Find("ippGetString", t.ippGetString);
    // clang-format on
  });
}

const CupsApi *CupsOrNull() {
  return ProcessApiTable(LoadCupsApi, kCupsLibraryName);
}

}  // namespace platform
