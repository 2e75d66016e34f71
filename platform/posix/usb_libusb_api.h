// The libusb functions of the USB status channel, found in libusb-1.0.so.0
// when a channel is first opened, so processes that never open one do not
// load libusb and libudev. Internal to the POSIX backend.
#pragma once

#include "shared_library.h"

#include <platform/export.h>

#include <libusb.h>

namespace platform {

// The soname of the libusb ABI these declarations describe. There is no
// fallback to the unversioned name: that is a development link, which may
// point at a library of another ABI.
inline constexpr const char *kUsbLibraryName = "libusb-1.0.so.0";

// One pointer per function, named after it without "libusb_", typed by
// libusb's own declaration.
struct UsbApi {
  decltype(&libusb_init) init = nullptr;
  decltype(&libusb_exit) exit = nullptr;
  decltype(&libusb_get_device_list) get_device_list = nullptr;
  decltype(&libusb_free_device_list) free_device_list = nullptr;
  decltype(&libusb_get_bus_number) get_bus_number = nullptr;
  decltype(&libusb_get_device_address) get_device_address = nullptr;
  decltype(&libusb_get_device_descriptor) get_device_descriptor = nullptr;
  decltype(&libusb_get_active_config_descriptor) get_active_config_descriptor = nullptr;
  decltype(&libusb_free_config_descriptor) free_config_descriptor = nullptr;
  decltype(&libusb_open) open = nullptr;
  decltype(&libusb_close) close = nullptr;
  decltype(&libusb_set_auto_detach_kernel_driver) set_auto_detach_kernel_driver = nullptr;
  decltype(&libusb_claim_interface) claim_interface = nullptr;
  decltype(&libusb_release_interface) release_interface = nullptr;
  decltype(&libusb_bulk_transfer) bulk_transfer = nullptr;
};

// Opens libraryName into library and fills api with every function above.
// False when the library cannot be opened or lacks one of them: api is then
// all null and library.Error() says what failed. Initialises nothing.
V2PLATFORM_API bool LoadUsbApi(const char *libraryName, SharedLibrary &library, UsbApi &api);

// The process's libusb: opened on the first call, once, whichever threads
// call; it then stays loaded until the process ends. Null when it cannot be
// opened or lacks a function; every later call answers the same.
V2PLATFORM_API const UsbApi *UsbOrNull();

}  // namespace platform
