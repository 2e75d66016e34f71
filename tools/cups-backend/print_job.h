// Printing a job: the bytes from standard input (or the file CUPS names)
// go to the printer of the device URI, over TCP to its raw port or through
// the library's USB print path, with CUPS's retry and exit-code rules.
#pragma once

#include "backend_log.h"
#include "backend_settings.h"
#include "cancel_signal.h"
#include "device_uri.h"

#include <cstdio>

namespace cups_backend {

// The job's input: input (stdin, or the file of argv[6] opened by the
// caller), sent copies times (only a file can be sent again).
struct JobInput {
  std::FILE *pInput = nullptr;
  bool bRewindable = false;
  int nCopies = 1;
};

// The descriptors CUPS hands a backend: the back channel (3) and the side
// channel (4). Run by hand, a backend has neither, and those numbers would
// be taken by the first descriptors it opens itself.
struct HostChannels {
  bool bBackChannel = false;
  bool bSideChannel = false;
  // Looks at descriptors 3 and 4; call before opening anything.
  static HostChannels Inherited();
};

// Returns a BackendExit code.
int PrintToNetwork(const DeviceUri &uri, JobInput &input, const BackendSettings &settings,
                   const HostChannels &channels, CancelOnTerminate &cancel, BackendLog &log);
int PrintToUsb(const DeviceUri &uri, JobInput &input, const HostChannels &channels, CancelOnTerminate &cancel,
               BackendLog &log);

}  // namespace cups_backend
