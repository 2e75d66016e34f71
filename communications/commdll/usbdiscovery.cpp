// USBDiscovery: every present USB printer interface whose port opens and
// whose IEEE 1284 device ID names a model becomes a PrintingDevice.
#include <v2coms/usbdiscovery.h>

#include "usbutilities_internal.h"

#include <platform/usb.h>

namespace {

// Width of a USB vendor or product ID in a device path, where a 16-bit number is written as four
// hex digits.
constexpr int kUsbIdChars = 4;

// The characters after the first occurrence of marker: at most
// kUsbIdChars, blank when the marker is absent.
CVString IdAfter(const CVString &path, const char16_t *marker, bool &found) {
  const int at = path.Find(marker);
  found = at >= 0;
  if (!found) return CVString();
  // The result starts just past the marker: in "usb#vid_1234&pid_5678" the marker "vid_" is at 4
  // and 4 long, so Mid(8, 4) gives "1234".
  return path.Mid(at + static_cast<int>(v2util::U16Length(marker)), kUsbIdChars);
}

// The device ID of one interface, from its port; blank when the port does
// not open or does not answer.
bool QueryDeviceId(const platform::UsbInterfaceInfo &interface, std::string &deviceId) {
  platform::UsbPrinterPort port;
  if (port.Open(interface) != 0) return false;
  return port.QueryDeviceId(deviceId);
}

}  // namespace

USBDiscovery::USBDiscovery() = default;

USBDiscovery::~USBDiscovery() = default;

// The vendor ID alone decides the result. A path without "pid_" still succeeds and leaves the
// product ID blank, so callers must not take true to mean that both are set.
bool USBDiscovery::ReadIdsFromDevicePath(const CVString &devicePath, PrintingDevice &device) {
  bool haveVendor = false;
  bool haveProduct = false;
  device.m_strUsbVendorID = IdAfter(devicePath, u"vid_", haveVendor);
  device.m_strUsbProductID = IdAfter(devicePath, u"pid_", haveProduct);
  return haveVendor;
}

// Walks the parts between semicolons until Tokenize sets start to -1:
// "MFG:Acme;MDL:X100;CLS:PRINTER" gives "X100". On false, model keeps whatever the caller had in
// it.
bool USBDiscovery::ReadModelFromDeviceId(const CVString &deviceId, CVString &model) {
  int start = 0;
  for (CVString part = deviceId.Tokenize(u';', start); start != -1; part = deviceId.Tokenize(u';', start)) {
    // The key is searched for anywhere in the part, so a blank or other text before "MDL:" does
    // not hide it.
    if (part.Find(u"MDL:") < 0 && part.Find(u"MODEL:") < 0) continue;
    // Only the first model part counts; "MDL:a:b" names no model.
    const std::vector<CVString> pieces = part.Split(u':');
    if (pieces.size() != 2) return false;
    model = pieces[1];
    return true;
  }
  return false;
}

// Appends to devices without clearing it, so entries from an earlier call stay. An interface that
// fails a step is skipped and the loop goes on with the next one.
bool USBDiscovery::DiscoverDevices(std::vector<PrintingDevice> &devices) {
  if (!usb_detail::IsAvailable(m_hSetupApi)) return false;
  std::vector<platform::UsbInterfaceInfo> interfaces;
  if (platform::ListUsbInterfaces(m_hSetupApi->roots, platform::kUsbClassPrinter, interfaces) != 0)
    return false;
  for (const platform::UsbInterfaceInfo &interface : interfaces) {
    PrintingDevice device;
    device.m_eDiscoveryType = PrintingDevice::DISCOVERY_USB;
    // The path test needs no I/O, so it comes before the port is opened.
    if (!ReadIdsFromDevicePath(usb_detail::Text(interface.devicePath), device)) continue;
    std::string deviceId;
    if (!QueryDeviceId(interface, deviceId)) continue;
    CVString model;
    if (!ReadModelFromDeviceId(usb_detail::Text(deviceId), model)) continue;
    device.m_strModel = model;
    devices.push_back(device);
  }
  return false;
}

// Unlike DiscoverDevices, this keeps an interface that fails a step and leaves the fields it could
// not fill at their defaults. The list is emptied first, so a failed call leaves no old entries.
bool USBDiscovery::ListPrinterInterfaces(std::vector<USB_PRINTER_INTERFACE> &entries) {
  entries.clear();
  if (!usb_detail::IsAvailable(m_hSetupApi)) return false;
  std::vector<platform::UsbInterfaceInfo> interfaces;
  if (platform::ListUsbInterfaces(m_hSetupApi->roots, platform::kUsbClassPrinter, interfaces) != 0)
    return false;
  for (const platform::UsbInterfaceInfo &interface : interfaces) {
    USB_PRINTER_INTERFACE entry;
    entry.m_strDevicePath = usb_detail::Text(interface.devicePath);
    entry.m_strHardwareId = usb_detail::Text(interface.hardwareId);
    entry.m_strManufacturer = usb_detail::Text(interface.manufacturer);
    entry.m_strProduct = usb_detail::Text(interface.product);
    entry.m_strSerial = usb_detail::Text(interface.serial);
    entry.m_strDeviceNode = usb_detail::Text(interface.deviceNode);
    // A scratch device, there to receive the two IDs from ReadIdsFromDevicePath.
    PrintingDevice ids;
    const bool haveVendor = ReadIdsFromDevicePath(entry.m_strDevicePath, ids);
    entry.m_strVendorId = ids.m_strUsbVendorID;
    entry.m_strProductId = ids.m_strUsbProductID;
    std::string deviceId;
    if (QueryDeviceId(interface, deviceId)) {
      entry.m_strDeviceId = usb_detail::Text(deviceId);
      CVString model;
      // The vendor test repeats the first condition of DiscoverDevices, so m_bReported marks the
      // interfaces that function would add. The device ID text is kept even when this fails.
      if (haveVendor && ReadModelFromDeviceId(entry.m_strDeviceId, model)) {
        entry.m_strModel = model;
        entry.m_bReported = true;
      }
    }
    entries.push_back(entry);
  }
  return true;
}
