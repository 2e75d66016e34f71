// The listing CUPS asks for by running the backend without arguments
// (lpinfo -v, printer-setup tools): the library's discovery engine with the
// methods, community and networks of the settings, one line per printer on
// standard output, ended when every method has finished or after
// cups.discovery_seconds.
#pragma once

#include "backend_log.h"
#include "backend_settings.h"

#include <cstdio>

namespace cups_backend {

// Lists to out; messages to log. Returns the exit code (always
// kBackendOk: a method that cannot run lists nothing).
int ListDevices(const BackendSettings &settings, std::FILE *out, BackendLog &log);

}  // namespace cups_backend
