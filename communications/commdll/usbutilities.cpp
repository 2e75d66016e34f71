// USBUtilities: the enumeration every USB class opens, and the properties
// of an enumerated device.
#include <v2coms/usbutilities.h>

#include "usbutilities_internal.h"

#include <platform/paths.h>

// Captures both roots and the availability probe in one object that is const from here on, so a
// USBUtilities object keeps the answer it got at construction, even if the settings change later.
std::shared_ptr<const USBSetupApi> usb_detail::OpenSetupApi() {
  auto setupApi = std::make_shared<USBSetupApi>();
  setupApi->roots = {platform::UsbSysfsRoot(), platform::UsbDeviceRoot()};
  setupApi->bAvailable = platform::UsbEnumerationAvailable(setupApi->roots);
  return setupApi;
}

CVString usb_detail::Text(const std::string &bytes) {
  return CVString::FromAnsi(bytes);
}

USBUtilities::USBUtilities() : m_hSetupApi(usb_detail::OpenSetupApi()) {}

// The copy shares the original's opened enumeration through the pointer; nothing is probed again.
USBUtilities::USBUtilities(const USBUtilities &other) = default;

USBUtilities &USBUtilities::operator=(const USBUtilities &other) = default;

USBUtilities::~USBUtilities() = default;

bool USBUtilities::IsSetupApiLoaded() const {
  return usb_detail::IsAvailable(m_hSetupApi);
}

CVString USBUtilities::GetRegistryProperty(const USBDeviceInfo &device, uint32_t property) const {
  const platform::UsbInterfaceInfo &info = device.info;
  switch (property) {
    case SPDRP_DEVICEDESC:
      return usb_detail::Text(info.product);
    case SPDRP_HARDWAREID:
      return usb_detail::Text(info.hardwareId);
    case SPDRP_COMPATIBLEIDS:
      return usb_detail::Text(info.compatibleId);
    case SPDRP_MFG:
      return usb_detail::Text(info.manufacturer);
    // Maker and product are joined by one space only when both are present: "Acme" and "P1" give
    // "Acme P1", while a missing maker gives plain "P1".
    case SPDRP_FRIENDLYNAME: {
      std::string name = info.manufacturer;
      if (!name.empty() && !info.product.empty()) name += ' ';
      return usb_detail::Text(name + info.product);
    }
    // An unknown property gives the same empty text as a property the device left empty.
    default:
      return CVString();
  }
}
