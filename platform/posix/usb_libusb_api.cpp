// Finding libusb's functions, and the process's one copy of them.
#include "usb_libusb_api.h"

#include <optional>
#include <type_traits>

namespace platform {

bool LoadUsbApi(const char *libraryName, SharedLibrary &library, UsbApi &api) {
  api = UsbApi{};
  if (!library.Open(libraryName)) return false;
  UsbApi found;
  const bool complete = library.Find("libusb_init", found.init) && library.Find("libusb_exit", found.exit) &&
                        library.Find("libusb_get_device_list", found.get_device_list) &&
                        library.Find("libusb_free_device_list", found.free_device_list) &&
                        library.Find("libusb_get_bus_number", found.get_bus_number) &&
                        library.Find("libusb_get_device_address", found.get_device_address) &&
                        library.Find("libusb_get_device_descriptor", found.get_device_descriptor) &&
                        library.Find("libusb_get_active_config_descriptor", found.get_active_config_descriptor) &&
                        library.Find("libusb_free_config_descriptor", found.free_config_descriptor) &&
                        library.Find("libusb_open", found.open) && library.Find("libusb_close", found.close) &&
                        library.Find("libusb_set_auto_detach_kernel_driver", found.set_auto_detach_kernel_driver) &&
                        library.Find("libusb_claim_interface", found.claim_interface) &&
                        library.Find("libusb_release_interface", found.release_interface) &&
                        library.Find("libusb_bulk_transfer", found.bulk_transfer);
  if (!complete) return false;
  api = found;
  return true;
}

namespace {

std::optional<UsbApi> OpenProcessUsb() {
  SharedLibrary library;
  UsbApi api;
  if (!LoadUsbApi(kUsbLibraryName, library, api)) return std::nullopt;
  // Never closed: a channel may be closed by a static destructor after
  // every object of ours that could close the library.
  library.Release();
  return api;
}

}  // namespace

const UsbApi *UsbOrNull() {
  // Built once, thread-safely; the table has no destructor, so it stays
  // usable from other static destructors.
  static const std::optional<UsbApi> s_api = OpenProcessUsb();
  static_assert(std::is_trivially_destructible_v<std::optional<UsbApi>>);
  return s_api ? &*s_api : nullptr;
}

}  // namespace platform
