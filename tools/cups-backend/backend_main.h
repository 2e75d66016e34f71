// The backend's entry: what CUPS's calling conventions (man 7 backend) ask
// for each form of the command line.
#pragma once

namespace cups_backend {

// argc/argv as main gets them; the device URI from DEVICE_URI (or argv[0]).
int RunBackend(int argc, char **argv);

}  // namespace cups_backend
