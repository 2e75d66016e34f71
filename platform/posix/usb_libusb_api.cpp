// Finding libusb's functions, and the process's one copy of them.
#include "usb_libusb_api.h"

namespace platform {

// Looks up the libusb functions by name in a shared library and fills the table through which the
// USB channel calls them. UsbOrNull passes this loader and the library's name to ProcessApiTable,
// which supplies the one table the process shares.
bool LoadUsbApi(const char *libraryName, SharedLibrary &library, UsbApi &api) {
  return LoadApiTable(libraryName, library, api, [](SharedLibrary &l, UsbApi &t) {
    // The chain stops at the first name not found, so one missing function fails the whole load
    // and users of the table need not test single pointers.
    return l.Find("libusb_init", t.init) && l.Find("libusb_exit", t.exit) &&
           l.Find("libusb_get_device_list", t.get_device_list) &&
           l.Find("libusb_free_device_list", t.free_device_list) &&
           l.Find("libusb_get_bus_number", t.get_bus_number) &&
           l.Find("libusb_get_device_address", t.get_device_address) &&
           l.Find("libusb_get_device_descriptor", t.get_device_descriptor) &&
           l.Find("libusb_get_active_config_descriptor", t.get_active_config_descriptor) &&
           l.Find("libusb_free_config_descriptor", t.free_config_descriptor) &&
           l.Find("libusb_open", t.open) && l.Find("libusb_close", t.close) &&
           l.Find("libusb_set_auto_detach_kernel_driver", t.set_auto_detach_kernel_driver) &&
           l.Find("libusb_claim_interface", t.claim_interface) &&
           l.Find("libusb_release_interface", t.release_interface) &&
           l.Find("libusb_bulk_transfer", t.bulk_transfer);
  });
}

const UsbApi *UsbOrNull() {
  return ProcessApiTable(LoadUsbApi, kUsbLibraryName);
}

}  // namespace platform
