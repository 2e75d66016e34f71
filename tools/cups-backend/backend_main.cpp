// The backend's three forms: no arguments lists the printers; six or seven
// arguments (job id, user, title, copies, options, [file]) print one job;
// anything else is a usage error.
#include "backend_main.h"

#include "backend_log.h"
#include "backend_settings.h"
#include "cancel_signal.h"
#include "device_uri.h"
#include "list_devices.h"
#include "print_job.h"

#include <v2util/hostenvironment.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace cups_backend {

namespace {

struct FileCloser {
  void operator()(std::FILE *file) const { std::fclose(file); }
};

int Copies(const char *text) {
  int copies = 1;
  const char *end = text + std::strlen(text);
  const auto [last, error] = std::from_chars(text, end, copies);
  if (error != std::errc() || last != end || copies < 1) return 1;
  return std::min(copies, 9999);
}

int PrintJob(int argc, char **argv, const HostChannels &channels, BackendLog &log) {
  // CUPS names the device in DEVICE_URI (argv[0] holds it too, but may be
  // the backend's path when it is run by hand).
  const std::string uriText = HostEnvironmentValue("DEVICE_URI").value_or(argv[0] ? argv[0] : "");
  DeviceUri uri;
  std::string why;
  if (!ParseDeviceUri(uriText, uri, why)) {
    log.Message("ERROR", "Bad device URI: " + why);
    return kBackendStop;
  }
  std::string settingsWhy;
  const std::optional<BackendSettings> settings = ReadBackendSettings(settingsWhy);
  if (!settings) {
    log.Message("ERROR", settingsWhy);
    return kBackendStop;
  }

  JobInput input;
  std::unique_ptr<std::FILE, FileCloser> file;
  if (argc == 7) {
    file.reset(std::fopen(argv[6], "rb"));
    if (!file) {
      log.Message("ERROR", std::string("Unable to open the print file ") + argv[6] + ".");
      return kBackendFailed;
    }
    input.pInput = file.get();
    input.bRewindable = true;
    input.nCopies = Copies(argv[4]);
  } else {
    input.pInput = stdin;
  }

  CancelOnTerminate cancel;
  const int code = uri.eKind == DeviceUri::Kind::Usb
                       ? PrintToUsb(uri, input, channels, cancel, log)
                       : PrintToNetwork(uri, input, *settings, channels, cancel, log);
  return cancel.Cancelled() ? kBackendOk : code;
}

}  // namespace

HostChannels HostChannels::Inherited() {
  HostChannels channels;
  channels.bBackChannel = HostDescriptorIsOpen(3);
  channels.bSideChannel = HostDescriptorIsOpen(4);
  return channels;
}

int RunBackend(int argc, char **argv) {
  // First of all, before anything opens a descriptor of its own.
  const HostChannels channels = HostChannels::Inherited();
  BackendLog log;
  if (argc == 1) {
    std::string why;
    const std::optional<BackendSettings> settings = ReadBackendSettings(why);
    if (!settings) {
      log.Message("ERROR", why);
      return kBackendFailed;
    }
    return ListDevices(*settings, stdout, log);
  }
  if (argc == 6 || argc == 7) return PrintJob(argc, argv, channels, log);
  std::fprintf(stderr, "Usage: %s job-id user title copies options [file]\n", argc > 0 ? argv[0] : "v2coms");
  return kBackendFailed;
}

}  // namespace cups_backend
