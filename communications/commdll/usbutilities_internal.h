// What the USB classes share inside the library: the opened enumeration
// and the enumerated device behind the opaque types of the public headers.
#pragma once

#include <v2coms/usbutilities.h>

#include <platform/usb.h>

#include <memory>
#include <string>

// The enumeration of one USBUtilities (or USBStatus) object: its roots,
// fixed when the object was made, and whether USB enumeration exists.
struct USBSetupApi {
  platform::UsbRoots roots;
  bool bAvailable = false;
};

struct USBDeviceInfo {
  platform::UsbInterfaceInfo info;
};

namespace usb_detail {

// Opens the enumeration at the roots the settings layer names now.
std::shared_ptr<const USBSetupApi> OpenSetupApi();

// Whether the enumeration exists and is usable.
inline bool IsAvailable(const std::shared_ptr<const USBSetupApi> &setupApi) {
  return setupApi && setupApi->bAvailable;
}

// The UTF-16 text of enumeration and device bytes (UTF-8, else Latin-1).
CVString Text(const std::string &bytes);

}  // namespace usb_detail
