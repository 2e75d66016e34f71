// USB printers and imaging interfaces through the Setup API: the device
// interfaces of GUID_DEVINTERFACE_USBPRINT and of the imaging class are
// listed with their hardware IDs and descriptions, a printer interface is
// opened with CreateFileW and asked for its IEEE 1284 device ID with
// IOCTL_USBPRINT_GET_1284_ID, and the imaging interface's pipes are read
// and written through its device handle. Every transfer is overlapped and
// bounded by its time-out.
#include <platform/usb.h>

#include <platform/errno_map.h>

#include <windows.h>

#include <setupapi.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "wide_text.h"

namespace platform {

namespace {

// {28d78fad-5a12-11d1-ae5b-0000f803a8c2} and {6bdd1fc6-810f-11d0-bec7-08002be2092f}.
constexpr GUID kUsbPrintGuid = {0x28d78fad, 0x5a12, 0x11d1, {0xae, 0x5b, 0x00, 0x00, 0xf8, 0x03, 0xa8, 0xc2}};
constexpr GUID kUsbImageGuid = {0x6bdd1fc6, 0x810f, 0x11d0, {0xbe, 0xc7, 0x08, 0x00, 0x2b, 0xe2, 0x09, 0x2f}};
// CTL_CODE(FILE_DEVICE_UNKNOWN, 13, METHOD_BUFFERED, FILE_ANY_ACCESS).
constexpr DWORD kIoctlUsbPrintGet1284Id = 0x220034;
// ERROR_GEN_FAILURE: another failure to open the imaging interface.
constexpr uint32_t kErrorGenFailure = 31;

HANDLE AsHandle(NativeHandle handle) {
  return reinterpret_cast<HANDLE>(handle);
}

// A device-information set, destroyed with its owner.
class DeviceInfoSet {
 public:
  explicit DeviceInfoSet(const GUID &guid)
      : m_hSet(SetupDiGetClassDevsW(&guid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE)) {}
  ~DeviceInfoSet() {
    if (IsValid()) SetupDiDestroyDeviceInfoList(m_hSet);
  }
  DeviceInfoSet(const DeviceInfoSet &) = delete;
  DeviceInfoSet &operator=(const DeviceInfoSet &) = delete;
  bool IsValid() const { return m_hSet != INVALID_HANDLE_VALUE; }
  HDEVINFO Get() const { return m_hSet; }

 private:
  HDEVINFO m_hSet;
};

// The first string of a registry property (REG_SZ or REG_MULTI_SZ).
std::string StringProperty(HDEVINFO set, SP_DEVINFO_DATA &device, DWORD property) {
  wchar_t buffer[1024] = {};
  if (!SetupDiGetDeviceRegistryPropertyW(set, &device, property, nullptr, reinterpret_cast<BYTE *>(buffer),
                                         sizeof(buffer) - sizeof(wchar_t), nullptr))
    return std::string();
  return win32::Narrow(buffer);
}

// The hexadecimal number after tag ("vid_", "pid_", "rev_", "mi_") in text,
// any case; 0 when missing.
unsigned HexAfter(const std::string &text, const char *tag) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  const size_t at = lower.find(tag);
  if (at == std::string::npos) return 0;
  unsigned value = 0;
  for (size_t i = at + std::strlen(tag);
       i < lower.size() && std::isxdigit(static_cast<unsigned char>(lower[i])); ++i)
    value = value * 16 + static_cast<unsigned>(std::isdigit(static_cast<unsigned char>(lower[i]))
                                                   ? lower[i] - '0'
                                                   : lower[i] - 'a' + 10);
  return value & 0xFFFF;
}

UsbInterfaceInfo DescribeInterface(HDEVINFO set, SP_DEVINFO_DATA &device, const std::string &path,
                                   uint8_t interfaceClass) {
  UsbInterfaceInfo info;
  info.devicePath = path;
  info.hardwareId = StringProperty(set, device, SPDRP_HARDWAREID);
  info.compatibleId = StringProperty(set, device, SPDRP_COMPATIBLEIDS);
  info.manufacturer = StringProperty(set, device, SPDRP_MFG);
  info.product = StringProperty(set, device, SPDRP_DEVICEDESC);
  info.deviceName = StringProperty(set, device, SPDRP_FRIENDLYNAME);
  info.vendorId = static_cast<uint16_t>(HexAfter(path, "vid_"));
  info.productId = static_cast<uint16_t>(HexAfter(path, "pid_"));
  info.bcdDevice = static_cast<uint16_t>(HexAfter(info.hardwareId, "rev_"));
  info.interfaceNumber = static_cast<uint8_t>(HexAfter(path, "mi_"));
  info.interfaceClass = interfaceClass;
  return info;
}

// Waits up to timeoutMs for an overlapped transfer started on handle;
// cancels it on time-out. The bytes moved, or -1 with error set.
int64_t FinishTransfer(HANDLE handle, OVERLAPPED &overlapped, BOOL started, DWORD timeoutMs, DWORD &error) {
  error = 0;
  if (!started && GetLastError() != ERROR_IO_PENDING) {
    error = GetLastError();
    return -1;
  }
  if (WaitForSingleObject(overlapped.hEvent, timeoutMs) != WAIT_OBJECT_0) {
    CancelIo(handle);
    error = WAIT_TIMEOUT;
  }
  DWORD moved = 0;
  if (!GetOverlappedResult(handle, &overlapped, &moved, TRUE) && error == 0) {
    error = GetLastError();
    return -1;
  }
  return moved;
}

// An overlapped transfer of at most size bytes; a fresh event per call.
int64_t Transfer(HANDLE handle, bool write, void *bytes, size_t size, DWORD timeoutMs, DWORD &error) {
  OVERLAPPED overlapped{};
  overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (overlapped.hEvent == nullptr) {
    error = GetLastError();
    return -1;
  }
  const DWORD chunk = static_cast<DWORD>(std::min<size_t>(size, 1 << 20));
  const BOOL started = write ? WriteFile(handle, bytes, chunk, nullptr, &overlapped)
                             : ReadFile(handle, bytes, chunk, nullptr, &overlapped);
  const int64_t moved = FinishTransfer(handle, overlapped, started, timeoutMs, error);
  CloseHandle(overlapped.hEvent);
  return moved;
}

HANDLE OpenDevice(const std::string &path) {
  return CreateFileW(win32::Widen(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                     FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED,
                     nullptr);
}

}  // namespace

// The Setup API is always there; whether devices are is the listing's.
bool UsbEnumerationAvailable(const UsbRoots &) {
  return true;
}

uint32_t ListUsbInterfaces(const UsbRoots &, uint8_t interfaceClass,
                           std::vector<UsbInterfaceInfo> &interfaces) {
  interfaces.clear();
  if (interfaceClass != kUsbClassPrinter && interfaceClass != kUsbClassImage) return 0;
  const DeviceInfoSet set(interfaceClass == kUsbClassPrinter ? kUsbPrintGuid : kUsbImageGuid);
  if (!set.IsValid()) return static_cast<uint32_t>(GetLastError());
  const GUID &guid = interfaceClass == kUsbClassPrinter ? kUsbPrintGuid : kUsbImageGuid;
  for (DWORD index = 0; index < kMaxUsbEntries; ++index) {
    SP_DEVICE_INTERFACE_DATA data{};
    data.cbSize = sizeof(data);
    if (!SetupDiEnumDeviceInterfaces(set.Get(), nullptr, &guid, index, &data)) break;
    DWORD needed = 0;
    SetupDiGetDeviceInterfaceDetailW(set.Get(), &data, nullptr, 0, &needed, nullptr);
    if (needed < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W) || needed > 64 * 1024) continue;
    std::vector<uint8_t> storage(needed);
    auto *detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W *>(storage.data());
    detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof(device);
    if (!SetupDiGetDeviceInterfaceDetailW(set.Get(), &data, detail, needed, nullptr, &device)) continue;
    interfaces.push_back(
        DescribeInterface(set.Get(), device, win32::Narrow(detail->DevicePath), interfaceClass));
  }
  std::sort(interfaces.begin(), interfaces.end(),
            [](const UsbInterfaceInfo &a, const UsbInterfaceInfo &b) { return a.devicePath < b.devicePath; });
  return 0;
}

UsbPrinterPort::~UsbPrinterPort() = default;
UsbPrinterPort::UsbPrinterPort(UsbPrinterPort &&other) noexcept = default;
UsbPrinterPort &UsbPrinterPort::operator=(UsbPrinterPort &&other) noexcept = default;

uint32_t UsbPrinterPort::Open(const UsbInterfaceInfo &usbInterface) {
  Close();
  if (usbInterface.devicePath.empty()) return kErrorFileNotFound;
  const HANDLE handle = OpenDevice(usbInterface.devicePath);
  if (handle == INVALID_HANDLE_VALUE) return static_cast<uint32_t>(GetLastError());
  m_hFd.Reset(reinterpret_cast<NativeHandle>(handle), NativeHandleKind::Kernel);
  return 0;
}

void UsbPrinterPort::Close() {
  m_hFd.Reset();
}

bool UsbPrinterPort::QueryDeviceId(std::string &deviceId) const {
  deviceId.clear();
  if (!m_hFd.IsValid()) return false;
  std::vector<uint8_t> reply(kUsbDeviceIdMaxBytes);
  OVERLAPPED overlapped{};
  overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (overlapped.hEvent == nullptr) return false;
  DWORD error = 0;
  const BOOL started = DeviceIoControl(AsHandle(m_hFd.Get()), kIoctlUsbPrintGet1284Id, nullptr, 0,
                                       reply.data(), static_cast<DWORD>(reply.size()), nullptr, &overlapped);
  constexpr DWORD kDeviceIdTimeoutMs = 5000;
  const int64_t got = FinishTransfer(AsHandle(m_hFd.Get()), overlapped, started, kDeviceIdTimeoutMs, error);
  CloseHandle(overlapped.hEvent);
  if (got <= 0 || error != 0) return false;
  deviceId = DeviceIdFromReply(reply.data(), static_cast<size_t>(got));
  return !deviceId.empty();
}

uint32_t UsbPrinterPort::WriteAll(const uint8_t *bytes, size_t size, int stallMilliseconds, size_t &written) {
  written = 0;
  if (!m_hFd.IsValid()) return kErrorInvalidHandle;
  if (size > 0 && bytes == nullptr) return kErrorInvalidParameter;
  const DWORD stall = static_cast<DWORD>(std::max(stallMilliseconds, 0));
  while (written < size) {
    DWORD error = 0;
    const int64_t moved = Transfer(AsHandle(m_hFd.Get()), true, const_cast<uint8_t *>(bytes) + written,
                                   size - written, stall, error);
    if (moved > 0) written += static_cast<size_t>(moved);
    if (error != 0) return error == WAIT_TIMEOUT ? kErrorTimeout : error;
    if (moved <= 0) return kErrorTimeout;
  }
  return 0;
}

struct UsbBulkChannel::State {
  UniqueNativeHandle hDevice;
};

UsbBulkChannel::UsbBulkChannel() : m_upState(std::make_unique<State>()) {}
UsbBulkChannel::~UsbBulkChannel() = default;
UsbBulkChannel::UsbBulkChannel(UsbBulkChannel &&other) noexcept = default;
UsbBulkChannel &UsbBulkChannel::operator=(UsbBulkChannel &&other) noexcept = default;

uint32_t UsbBulkChannel::Open(const UsbInterfaceInfo &usbInterface) {
  Close();
  if (!m_upState) m_upState = std::make_unique<State>();
  if (usbInterface.interfaceClass != kUsbClassImage || usbInterface.devicePath.empty())
    return kErrorDeviceNotConnected;
  const HANDLE handle = OpenDevice(usbInterface.devicePath);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (error == ERROR_ACCESS_DENIED) return kErrorAccessDenied;
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? kErrorDeviceNotConnected
                                                                          : kErrorGenFailure;
  }
  m_upState->hDevice.Reset(reinterpret_cast<NativeHandle>(handle), NativeHandleKind::Kernel);
  return 0;
}

bool UsbBulkChannel::IsOpen() const {
  return m_upState && m_upState->hDevice.IsValid();
}

void UsbBulkChannel::Close() {
  if (m_upState) m_upState->hDevice.Reset();
}

bool UsbBulkChannel::Write(const uint8_t *bytes, size_t size, unsigned timeoutMilliseconds) {
  if (!IsOpen() || (size > 0 && bytes == nullptr)) return false;
  size_t done = 0;
  while (done < size) {
    DWORD error = 0;
    const int64_t moved =
        Transfer(AsHandle(m_upState->hDevice.Get()), true, const_cast<uint8_t *>(bytes) + done, size - done,
                 timeoutMilliseconds, error);
    if (error != 0 || moved <= 0) return false;
    done += static_cast<size_t>(moved);
  }
  return true;
}

int64_t UsbBulkChannel::Read(uint8_t *buffer, size_t size, unsigned timeoutMilliseconds) {
  if (!IsOpen() || buffer == nullptr || size == 0) return -1;
  DWORD error = 0;
  const int64_t moved =
      Transfer(AsHandle(m_upState->hDevice.Get()), false, buffer, size, timeoutMilliseconds, error);
  if (error == WAIT_TIMEOUT) return moved > 0 ? moved : 0;
  return error != 0 ? -1 : moved;
}

}  // namespace platform
