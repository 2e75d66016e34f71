// USBPrint: finds a USB printer interface and writes a whole file to its
// port.
#include <v2coms/usbprint.h>

#include "usbutilities_internal.h"

#include <platform/usb.h>
#include <v2util/bytebuffer.h>
#include <v2util/simplefile.h>

#include <climits>

USBPrint::USBPrint() = default;

USBPrint::~USBPrint() = default;

// Picks an interface and remembers its path for WriteFile; no port is opened here. A blank
// productId accepts the first interface listed.
bool USBPrint::ConnectToPort(CVString productId) {
  if (!usb_detail::IsAvailable(m_hSetupApi)) return false;
  std::vector<platform::UsbInterfaceInfo> interfaces;
  if (platform::ListUsbInterfaces(m_hSetupApi->roots, platform::kUsbClassPrinter, interfaces) != 0)
    return false;
  CVString pattern = CVString::Formatted(u"&Pid_%s", productId.GetString());
  // Pattern and hardware ID are both lowered so that case does not matter: "02A5" becomes
  // "&pid_02a5", which is found in "USB\VID_1234&PID_02A5".
  pattern.MakeLower();
  for (const platform::UsbInterfaceInfo &interface : interfaces) {
    // Stored before the tests, so both successful returns leave the chosen path set.
    m_strInterfaceName = usb_detail::Text(interface.devicePath);
    if (productId.IsBlank()) return true;
    CVString hardwareId = GetRegistryProperty(USBDeviceInfo{interface}, SPDRP_HARDWAREID);
    hardwareId.MakeLower();
    if (hardwareId.Find(pattern) >= 0) return true;
  }
  return false;
}

bool USBPrint::ConnectToInterface(CVString devicePath) {
  m_strInterfaceName.Empty();
  if (!usb_detail::IsAvailable(m_hSetupApi) || devicePath.IsBlank()) return false;
  std::vector<platform::UsbInterfaceInfo> interfaces;
  if (platform::ListUsbInterfaces(m_hSetupApi->roots, platform::kUsbClassPrinter, interfaces) != 0)
    return false;
  for (const platform::UsbInterfaceInfo &interface : interfaces) {
    if (usb_detail::Text(interface.devicePath).CompareNoCase(devicePath) != 0) continue;
    m_strInterfaceName = usb_detail::Text(interface.devicePath);
    return true;
  }
  return false;
}

CVString USBPrint::GetInterfaceName() const {
  return m_strInterfaceName;
}

// Returns the number of bytes written, or 0 for a failure of any kind, an empty file included. The
// file is read in full before the port is touched.
int USBPrint::WriteFile(CVString fileName) {
  ByteBuffer content;
  SimpleFile file(fileName, SimpleFile::kEncodingBytes);
  if (!file.ReadTheFile(content, 0) || content.isEmpty()) return 0;
  // The count is returned as an int, so a file too long for one is refused before anything is
  // sent.
  if (content.getDword() > static_cast<uint32_t>(INT_MAX)) return 0;
  if (!usb_detail::IsAvailable(m_hSetupApi) || m_strInterfaceName.IsEmpty()) return 0;

  // The interface path names the port; look it up again, since the device
  // may have gone or moved to another node since ConnectToPort.
  std::vector<platform::UsbInterfaceInfo> interfaces;
  if (platform::ListUsbInterfaces(m_hSetupApi->roots, platform::kUsbClassPrinter, interfaces) != 0) return 0;
  for (const platform::UsbInterfaceInfo &interface : interfaces) {
    if (usb_detail::Text(interface.devicePath).CompareNoCase(m_strInterfaceName) != 0) continue;
    platform::UsbPrinterPort port;
    if (port.Open(interface) != 0) return 0;
    size_t written = 0;
    // On failure the partial count is dropped, so 0 does not prove that nothing reached the
    // printer.
    if (port.WriteAll(content.getLpbyte(), content.getDword(), kStallMilliseconds, written) != 0) return 0;
    return static_cast<int>(written);
  }
  return 0;
}
