// USB printers and their status interfaces as Linux shows them, in the
// shape the library's Setup API code expects: sysfs lists the present
// devices and interfaces (<sysfs root>/bus/usb/devices), the usblp nodes
// (<device root>/lpN) take print data and answer the IEEE 1284 device-ID
// request, and libusb opens the two bulk endpoints of an imaging-class
// interface. Everything read from sysfs or a device is bounded and checked;
// an entry that does not parse is left out.
#pragma once

#include <platform/export.h>
#include <platform/native_handle.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {

// Interface classes the library lists.
inline constexpr uint8_t kUsbClassImage = 0x06;
inline constexpr uint8_t kUsbClassPrinter = 0x07;

// The interface-class GUIDs that end a device path, as Windows writes them.
inline constexpr char kUsbPrintInterfaceGuid[] = "{28d78fad-5a12-11d1-ae5b-0000f803a8c2}";
inline constexpr char kUsbImageInterfaceGuid[] = "{6bdd1fc6-810f-11d0-bec7-08002be2092f}";

// The longest device ID accepted (the size of the buffer the request is
// answered into); a longer one is cut.
inline constexpr size_t kUsbDeviceIdMaxBytes = 2048;

// Where enumeration looks: the sysfs root (its bus/usb/devices folder is
// read) and the folder of the usblp nodes. The callers take them from
// UsbSysfsRoot() and UsbDeviceRoot() (paths.h).
struct UsbRoots {
  std::string sysfs;
  std::string devices;
};

// One interface of a present USB device.
struct UsbInterfaceInfo {
  // "\\?\usb#vid_04b8&pid_0005#<instance>#{class GUID}": vendor and product
  // IDs in lower-case hexadecimal, "&mi_NN" after them on a device with
  // several interfaces; the instance is the serial number (characters
  // outside printable ASCII, '#', '\' and '/' replaced by '_') followed by
  // '&' and the sysfs device name, or the sysfs device name alone. Unique
  // per interface and stable while the device stays on its port.
  std::string devicePath;
  // "USB\VID_04B8&PID_0005&REV_0100", with "&MI_00" on a device with
  // several interfaces (upper-case hexadecimal, as Windows writes it).
  std::string hardwareId;
  // "USB\Class_07&SubClass_01&Prot_02".
  std::string compatibleId;
  // The device's string descriptors; empty when it has none.
  std::string manufacturer;
  std::string product;
  std::string serial;
  std::string deviceName;     // sysfs name of the device, "1-1.2"
  std::string interfaceName;  // sysfs name of the interface, "1-1.2:1.0"
  std::string nodeName;       // "lp0" when the usblp driver serves it, else empty
  std::string deviceNode;     // "<device root>/lp0", or empty as nodeName
  std::string sysfsPath;      // the interface's sysfs folder
  uint16_t vendorId = 0;
  uint16_t productId = 0;
  uint16_t bcdDevice = 0;
  unsigned busNumber = 0;
  unsigned deviceAddress = 0;
  unsigned interfaceCount = 0;  // of the active configuration
  uint8_t interfaceNumber = 0;
  uint8_t interfaceClass = 0;
  uint8_t interfaceSubClass = 0;
  uint8_t interfaceProtocol = 0;
};

// Whether USB enumeration is possible here: <sysfs>/bus/usb/devices is a
// folder.
V2PLATFORM_API bool UsbEnumerationAvailable(const UsbRoots &roots);

// The present interfaces of one class, ordered by sysfs interface name.
// Returns 0, or the Windows number of the failure (the listing folder is
// missing: 3, unreadable: 5) with an empty list. At most kMaxUsbEntries
// folder entries are looked at.
inline constexpr size_t kMaxUsbEntries = 4096;
[[nodiscard]] V2PLATFORM_API uint32_t ListUsbInterfaces(const UsbRoots &roots, uint8_t interfaceClass,
                                                        std::vector<UsbInterfaceInfo> &interfaces);

// The text of an IEEE 1284 device-ID reply: the first two bytes are the
// length of the reply in big-endian order, themselves included. The text
// runs for that length when it is consistent with the bytes received
// (some devices write it little-endian, which is accepted too), else to
// the end of the reply; it also ends at the first zero byte and is cut to
// kUsbDeviceIdMaxBytes. A reply shorter than two bytes gives nothing.
V2PLATFORM_API std::string DeviceIdFromReply(const uint8_t *reply, size_t size);

// The open usblp node of one printer interface. Move-only; the node is
// closed by the destructor.
class V2PLATFORM_API UsbPrinterPort {
 public:
  UsbPrinterPort() = default;
  ~UsbPrinterPort();
  UsbPrinterPort(UsbPrinterPort &&other) noexcept;
  UsbPrinterPort &operator=(UsbPrinterPort &&other) noexcept;
  UsbPrinterPort(const UsbPrinterPort &) = delete;
  UsbPrinterPort &operator=(const UsbPrinterPort &) = delete;

  // Opens the interface's node for writing (never creates it; a FIFO with
  // no reader does not open). Returns 0, or a Windows number: 2 when the
  // interface has no node, else the mapping of the system's error.
  [[nodiscard]] uint32_t Open(const UsbInterfaceInfo &interface);
  bool IsOpen() const { return m_hFd.IsValid(); }
  void Close();

  // The device's IEEE 1284 device ID through the usblp request (reply
  // buffer of kUsbDeviceIdMaxBytes); when the node does not answer it, the
  // ieee1284_id text the driver publishes in sysfs. False when neither
  // gives anything.
  bool QueryDeviceId(std::string &deviceId) const;

  // Writes all size bytes. Gives up when the node takes nothing for
  // stallMilliseconds. Returns 0, or the Windows number of the failure;
  // written holds the bytes taken either way.
  [[nodiscard]] uint32_t WriteAll(const uint8_t *bytes, size_t size, int stallMilliseconds, size_t &written);

 private:
  UniqueNativeHandle m_hFd;
  std::string m_strSysfsPath;
};

// The two bulk pipes of an imaging-class interface, opened through libusb:
// the first bulk OUT endpoint takes requests, the first bulk IN endpoint
// gives responses. Reads are buffered, so callers may read any number of
// bytes however the device packs its transfers. Move-only; the interface
// is released and the device closed by the destructor. One thread at a
// time.
class V2PLATFORM_API UsbBulkChannel {
 public:
  UsbBulkChannel();
  ~UsbBulkChannel();
  UsbBulkChannel(UsbBulkChannel &&other) noexcept;
  UsbBulkChannel &operator=(UsbBulkChannel &&other) noexcept;
  UsbBulkChannel(const UsbBulkChannel &) = delete;
  UsbBulkChannel &operator=(const UsbBulkChannel &) = delete;

  // Finds the device at the interface's bus number and address, checks
  // that it still has the vendor and product ID and that the interface is
  // of the imaging class with a bulk OUT and a bulk IN endpoint, detaches
  // a kernel driver from it and claims it. Returns 0, or a Windows number:
  // 1167 (device not connected) when no such device or interface exists,
  // 5 when the system refuses access, 31 for another libusb failure.
  [[nodiscard]] uint32_t Open(const UsbInterfaceInfo &interface);
  bool IsOpen() const;
  void Close();

  // Writes all size bytes to the OUT endpoint, each transfer waiting at
  // most timeoutMilliseconds. False on any failure.
  bool Write(const uint8_t *bytes, size_t size, unsigned timeoutMilliseconds);
  // Reads up to size bytes from the IN endpoint: the count read (> 0), 0
  // when nothing came within timeoutMilliseconds, -1 on a failure.
  int64_t Read(uint8_t *buffer, size_t size, unsigned timeoutMilliseconds);

 private:
  struct State;
  std::unique_ptr<State> m_upState;
};

}  // namespace platform
