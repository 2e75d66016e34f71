// USB interfaces from sysfs: <root>/bus/usb/devices holds one entry per
// device ("1-1.2") and per interface ("1-1.2:1.0"), each with small text
// attributes. Every attribute is read with a size bound and parsed
// strictly; an interface whose identity does not parse is left out.
#include <platform/usb.h>

#include <platform/errno_map.h>
#include <platform/native_handle.h>

#include "usb_internal.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <optional>

namespace platform {

namespace {

// Attribute texts of interest are short; string descriptors hold at most
// 126 UTF-16 units, which is at most 378 bytes of UTF-8.
constexpr size_t kMaxAttributeBytes = 512;
constexpr size_t kMaxNameBytes = 255;
constexpr uint32_t kErrorPathNotFound = 3;

struct DirCloser {
  void operator()(DIR *dir) const { closedir(dir); }
};
using UniqueDir = std::unique_ptr<DIR, DirCloser>;

std::string DevicesFolder(const UsbRoots &roots) {
  return roots.sysfs + "/bus/usb/devices";
}

// Up to maxBytes of a file, cut at its first zero byte; none when it
// cannot be opened or read.
std::optional<std::string> ReadBounded(const std::string &path, size_t maxBytes) {
  // Held, so that it is closed when the allocation below throws too.
  const UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!fd.IsValid()) return std::nullopt;
  std::string text(maxBytes, '\0');
  size_t used = 0;
  bool failed = false;
  while (used < maxBytes) {
    const ssize_t got = read(fd.Get(), text.data() + used, maxBytes - used);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) failed = true;
    if (got <= 0) break;
    used += static_cast<size_t>(got);
  }
  if (failed) return std::nullopt;
  text.resize(used);
  const size_t zero = text.find('\0');
  if (zero != std::string::npos) text.resize(zero);
  return text;
}

// An attribute's first line, without trailing white space.
std::optional<std::string> ReadAttribute(const std::string &folder, const char *name) {
  std::optional<std::string> text = ReadBounded(folder + "/" + name, kMaxAttributeBytes);
  if (!text) return std::nullopt;
  const size_t newline = text->find('\n');
  if (newline != std::string::npos) text->resize(newline);
  while (!text->empty() && (text->back() == ' ' || text->back() == '\t' || text->back() == '\r')) {
    text->pop_back();
  }
  return text;
}

// A hexadecimal attribute of at most maxDigits digits ("04b8", "07");
// leading blanks allowed, nothing else.
std::optional<unsigned> ReadHex(const std::string &folder, const char *name, size_t maxDigits) {
  const std::optional<std::string> text = ReadAttribute(folder, name);
  if (!text) return std::nullopt;
  const size_t start = text->find_first_not_of(' ');
  if (start == std::string::npos || text->size() - start > maxDigits) return std::nullopt;
  unsigned value = 0;
  for (size_t i = start; i < text->size(); ++i) {
    const char c = (*text)[i];
    unsigned digit = 0;
    if (c >= '0' && c <= '9') {
      digit = static_cast<unsigned>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<unsigned>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<unsigned>(c - 'A' + 10);
    } else {
      return std::nullopt;
    }
    value = value * 16 + digit;
  }
  return value;
}

// A decimal attribute ("  1", "12") of at most six digits.
std::optional<unsigned> ReadDecimal(const std::string &folder, const char *name) {
  const std::optional<std::string> text = ReadAttribute(folder, name);
  if (!text) return std::nullopt;
  const size_t start = text->find_first_not_of(' ');
  if (start == std::string::npos || text->size() - start > 6) return std::nullopt;
  unsigned value = 0;
  for (size_t i = start; i < text->size(); ++i) {
    const char c = (*text)[i];
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  return value;
}

bool IsFolder(const std::string &path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The entry names of a folder (no "." names), at most kMaxUsbEntries,
// sorted. Returns 0 or the Windows number of the failure.
uint32_t ListFolder(const std::string &path, std::vector<std::string> &names) {
  names.clear();
  UniqueDir dir(opendir(path.c_str()));
  if (!dir) return errno == ENOENT || errno == ENOTDIR ? kErrorPathNotFound : WindowsErrorFromErrno(errno);
  for (size_t seen = 0; seen < kMaxUsbEntries; ++seen) {
    const dirent *entry = readdir(dir.get());
    if (!entry) break;
    const std::string name = entry->d_name;
    if (name.empty() || name[0] == '.' || name.size() > kMaxNameBytes) continue;
    names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return 0;
}

// "lp<digits>" is a usblp node name.
bool IsNodeName(const std::string &name) {
  if (name.size() < 3 || name.size() > 8 || name.compare(0, 2, "lp") != 0) return false;
  return std::all_of(name.begin() + 2, name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The usblp node of an interface: the driver publishes it as a class
// device below the interface folder ("usbmisc/lp0"; "usb/lp0" on older
// kernels).
std::string NodeNameOf(const std::string &interfaceFolder) {
  for (const char *classFolder : {"usbmisc", "usb"}) {
    std::vector<std::string> names;
    if (ListFolder(interfaceFolder + "/" + classFolder, names) != 0) continue;
    for (const std::string &name : names) {
      if (IsNodeName(name)) return name;
    }
  }
  return std::string();
}

// A serial number as a device-path component: printable ASCII without the
// characters that separate path parts, at most 64 characters.
std::string PathComponent(const std::string &text) {
  std::string out;
  for (const char c : text) {
    if (out.size() == 64) break;
    const bool keep = c > ' ' && c < 0x7f && c != '#' && c != '\\' && c != '/';
    out.push_back(keep ? c : '_');
  }
  return out;
}

std::string Hex(unsigned value, int digits, bool upper) {
  char text[16];
  std::snprintf(text, sizeof text, upper ? "%0*X" : "%0*x", digits, value);
  return text;
}

void FormatIdentity(UsbInterfaceInfo &info) {
  const bool composite = info.interfaceCount > 1;
  std::string path =
      "\\\\?\\usb#vid_" + Hex(info.vendorId, 4, false) + "&pid_" + Hex(info.productId, 4, false);
  if (composite) path += "&mi_" + Hex(info.interfaceNumber, 2, false);
  path += "#";
  if (!info.serial.empty()) path += PathComponent(info.serial) + "&";
  path += info.deviceName + "#";
  if (info.interfaceClass == kUsbClassPrinter) path += kUsbPrintInterfaceGuid;
  if (info.interfaceClass == kUsbClassImage) path += kUsbImageInterfaceGuid;
  info.devicePath = path;

  info.hardwareId = "USB\\VID_" + Hex(info.vendorId, 4, true) + "&PID_" + Hex(info.productId, 4, true) +
                    "&REV_" + Hex(info.bcdDevice, 4, true);
  if (composite) info.hardwareId += "&MI_" + Hex(info.interfaceNumber, 2, true);
  info.compatibleId = "USB\\Class_" + Hex(info.interfaceClass, 2, true) + "&SubClass_" +
                      Hex(info.interfaceSubClass, 2, true) + "&Prot_" + Hex(info.interfaceProtocol, 2, true);
}

// The interface entry name, or none when it does not have the form
// "<device>:<configuration>.<interface>".
std::optional<std::string> DeviceNameOf(const std::string &interfaceName) {
  const size_t colon = interfaceName.find(':');
  if (colon == 0 || colon == std::string::npos || interfaceName.find('.', colon) == std::string::npos) {
    return std::nullopt;
  }
  return interfaceName.substr(0, colon);
}

// Reads one interface entry; none when it is not of the class or its
// identity does not parse.
std::optional<UsbInterfaceInfo> ReadInterface(const UsbRoots &roots, const std::string &name,
                                              uint8_t wantedClass) {
  const std::optional<std::string> deviceName = DeviceNameOf(name);
  if (!deviceName) return std::nullopt;
  const std::string folder = DevicesFolder(roots) + "/" + name;
  const std::string deviceFolder = DevicesFolder(roots) + "/" + *deviceName;
  const std::optional<unsigned> interfaceClass = ReadHex(folder, "bInterfaceClass", 2);
  if (!interfaceClass || *interfaceClass != wantedClass) return std::nullopt;
  const std::optional<unsigned> number = ReadHex(folder, "bInterfaceNumber", 2);
  const std::optional<unsigned> vendor = ReadHex(deviceFolder, "idVendor", 4);
  const std::optional<unsigned> product = ReadHex(deviceFolder, "idProduct", 4);
  if (!number || !vendor || !product) return std::nullopt;

  UsbInterfaceInfo info;
  info.deviceName = *deviceName;
  info.interfaceName = name;
  info.sysfsPath = folder;
  info.vendorId = static_cast<uint16_t>(*vendor);
  info.productId = static_cast<uint16_t>(*product);
  info.bcdDevice = static_cast<uint16_t>(ReadHex(deviceFolder, "bcdDevice", 4).value_or(0));
  info.busNumber = ReadDecimal(deviceFolder, "busnum").value_or(0);
  info.deviceAddress = ReadDecimal(deviceFolder, "devnum").value_or(0);
  info.interfaceCount = ReadDecimal(deviceFolder, "bNumInterfaces").value_or(1);
  info.interfaceNumber = static_cast<uint8_t>(*number);
  info.interfaceClass = static_cast<uint8_t>(*interfaceClass);
  info.interfaceSubClass = static_cast<uint8_t>(ReadHex(folder, "bInterfaceSubClass", 2).value_or(0));
  info.interfaceProtocol = static_cast<uint8_t>(ReadHex(folder, "bInterfaceProtocol", 2).value_or(0));
  info.manufacturer = ReadAttribute(deviceFolder, "manufacturer").value_or(std::string());
  info.product = ReadAttribute(deviceFolder, "product").value_or(std::string());
  info.serial = ReadAttribute(deviceFolder, "serial").value_or(std::string());
  info.nodeName = NodeNameOf(folder);
  if (!info.nodeName.empty()) info.deviceNode = roots.devices + "/" + info.nodeName;
  FormatIdentity(info);
  return info;
}

}  // namespace

bool UsbEnumerationAvailable(const UsbRoots &roots) {
  return IsFolder(DevicesFolder(roots));
}

uint32_t ListUsbInterfaces(const UsbRoots &roots, uint8_t interfaceClass,
                           std::vector<UsbInterfaceInfo> &interfaces) {
  interfaces.clear();
  std::vector<std::string> names;
  if (const uint32_t error = ListFolder(DevicesFolder(roots), names); error != 0) return error;
  for (const std::string &name : names) {
    if (std::optional<UsbInterfaceInfo> info = ReadInterface(roots, name, interfaceClass)) {
      interfaces.push_back(std::move(*info));
    }
  }
  return 0;
}

std::string ReadSysfsDeviceId(const std::string &interfaceFolder) {
  std::optional<std::string> text = ReadBounded(interfaceFolder + "/ieee1284_id", kUsbDeviceIdMaxBytes);
  if (!text) return std::string();
  while (!text->empty() && (text->back() == '\n' || text->back() == '\r')) text->pop_back();
  return *text;
}

}  // namespace platform
