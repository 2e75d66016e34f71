// UsbBulkChannel: the request and response pipes of an imaging-class
// interface through libusb bulk transfers, with reads served from a buffer
// of whole transfers.
#include <platform/usb.h>

#include "usb_libusb_api.h"

#include <platform/errno_map.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace platform {

namespace {

constexpr uint32_t kErrorGenFailure = 31;
// A multiple of every bulk packet size (64, 512, 1024), so the device can
// never send more than one transfer asks for.
constexpr size_t kReadChunkBytes = 16384;
constexpr int kMaxWriteStalls = 2;

// The process's libusb, for code that runs only once a channel's Open has
// found it.
const UsbApi &Usb() {
  return *UsbOrNull();
}

struct DeviceListDeleter {
  void operator()(libusb_device **list) const { Usb().free_device_list(list, 1); }
};
struct ConfigDeleter {
  void operator()(libusb_config_descriptor *config) const { Usb().free_config_descriptor(config); }
};

uint32_t WindowsErrorFromLibusb(int error) {
  switch (error) {
    case LIBUSB_ERROR_ACCESS:
      return kErrorAccessDenied;
    case LIBUSB_ERROR_NO_DEVICE:
    case LIBUSB_ERROR_NOT_FOUND:
      return kErrorDeviceNotConnected;
    case LIBUSB_ERROR_NO_MEM:
      return kErrorNotEnoughMemory;
    case LIBUSB_ERROR_TIMEOUT:
      return kErrorTimeout;
    default:
      return kErrorGenFailure;
  }
}

// The first bulk OUT and bulk IN endpoints of the interface's first
// setting, when it is of the imaging class.
bool FindBulkPair(const libusb_config_descriptor &config, uint8_t interfaceNumber, uint8_t &out,
                  uint8_t &in) {
  for (int i = 0; i < config.bNumInterfaces; ++i) {
    const libusb_interface &interface = config.interface[i];
    if (interface.num_altsetting < 1) continue;
    const libusb_interface_descriptor &setting = interface.altsetting[0];
    if (setting.bInterfaceNumber != interfaceNumber) continue;
    if (setting.bInterfaceClass != kUsbClassImage) return false;
    bool haveOut = false;
    bool haveIn = false;
    for (int e = 0; e < setting.bNumEndpoints; ++e) {
      const libusb_endpoint_descriptor &endpoint = setting.endpoint[e];
      if ((endpoint.bmAttributes & 0x03) != LIBUSB_TRANSFER_TYPE_BULK) continue;
      const bool isIn = (endpoint.bEndpointAddress & LIBUSB_ENDPOINT_IN) != 0;
      if (isIn && !haveIn) {
        in = endpoint.bEndpointAddress;
        haveIn = true;
      } else if (!isIn && !haveOut) {
        out = endpoint.bEndpointAddress;
        haveOut = true;
      }
    }
    return haveOut && haveIn;
  }
  return false;
}

}  // namespace

struct UsbBulkChannel::State {
  libusb_context *pContext = nullptr;
  libusb_device_handle *pHandle = nullptr;
  int nInterface = -1;
  uint8_t uOut = 0;
  uint8_t uIn = 0;
  std::vector<uint8_t> vPending;  // received and not yet read
  size_t uPendingStart = 0;

  ~State() {
    if (pHandle) {
      if (nInterface >= 0) Usb().release_interface(pHandle, nInterface);
      Usb().close(pHandle);
    }
    if (pContext) Usb().exit(pContext);
  }
};

UsbBulkChannel::UsbBulkChannel() = default;
UsbBulkChannel::~UsbBulkChannel() = default;
UsbBulkChannel::UsbBulkChannel(UsbBulkChannel &&other) noexcept = default;
UsbBulkChannel &UsbBulkChannel::operator=(UsbBulkChannel &&other) noexcept = default;

bool UsbBulkChannel::IsOpen() const {
  return m_upState && m_upState->nInterface >= 0;
}

void UsbBulkChannel::Close() {
  m_upState.reset();
}

uint32_t UsbBulkChannel::Open(const UsbInterfaceInfo &interface) {
  Close();
  // Without libusb there is no channel (USB discovery reads sysfs and
  // still works).
  if (!UsbOrNull()) return kErrorGenFailure;
  auto state = std::make_unique<State>();
  if (const int error = Usb().init(&state->pContext); error != 0) {
    state->pContext = nullptr;
    return WindowsErrorFromLibusb(error);
  }
  libusb_device **raw = nullptr;
  const ssize_t count = Usb().get_device_list(state->pContext, &raw);
  if (count < 0) return WindowsErrorFromLibusb(static_cast<int>(count));
  const std::unique_ptr<libusb_device *, DeviceListDeleter> list(raw);

  // The device at the bus address enumeration saw, still the same one.
  libusb_device *device = nullptr;
  for (ssize_t i = 0; i < count; ++i) {
    libusb_device *candidate = list.get()[i];
    if (Usb().get_bus_number(candidate) != interface.busNumber ||
        Usb().get_device_address(candidate) != interface.deviceAddress) {
      continue;
    }
    libusb_device_descriptor descriptor{};
    if (Usb().get_device_descriptor(candidate, &descriptor) == 0 &&
        descriptor.idVendor == interface.vendorId && descriptor.idProduct == interface.productId) {
      device = candidate;
    }
    break;
  }
  if (!device) return kErrorDeviceNotConnected;

  libusb_config_descriptor *rawConfig = nullptr;
  if (const int error = Usb().get_active_config_descriptor(device, &rawConfig); error != 0) {
    return WindowsErrorFromLibusb(error);
  }
  const std::unique_ptr<libusb_config_descriptor, ConfigDeleter> config(rawConfig);
  if (!FindBulkPair(*config, interface.interfaceNumber, state->uOut, state->uIn))
    return kErrorDeviceNotConnected;

  if (const int error = Usb().open(device, &state->pHandle); error != 0) {
    state->pHandle = nullptr;
    return WindowsErrorFromLibusb(error);
  }
  // A kernel driver on the interface is detached while we hold it and
  // attached again when we release it; systems that cannot say so still
  // let the claim decide.
  Usb().set_auto_detach_kernel_driver(state->pHandle, 1);
  if (const int error = Usb().claim_interface(state->pHandle, interface.interfaceNumber); error != 0) {
    return WindowsErrorFromLibusb(error);
  }
  state->nInterface = interface.interfaceNumber;
  m_upState = std::move(state);
  return 0;
}

bool UsbBulkChannel::Write(const uint8_t *bytes, size_t size, unsigned timeoutMilliseconds) {
  if (!IsOpen() || (size > 0 && !bytes)) return false;
  size_t done = 0;
  int stalls = 0;
  while (done < size) {
    const size_t piece = std::min<size_t>(size - done, 1u << 20);
    int transferred = 0;
    const int error =
        Usb().bulk_transfer(m_upState->pHandle, m_upState->uOut, const_cast<uint8_t *>(bytes + done),
                            static_cast<int>(piece), &transferred, timeoutMilliseconds);
    if (transferred > 0) done += static_cast<size_t>(transferred);
    if (error == 0) continue;
    if (error != LIBUSB_ERROR_TIMEOUT || transferred == 0 || ++stalls > kMaxWriteStalls) return false;
  }
  return true;
}

int64_t UsbBulkChannel::Read(uint8_t *buffer, size_t size, unsigned timeoutMilliseconds) {
  if (!IsOpen() || !buffer) return -1;
  if (size == 0) return 0;
  State &state = *m_upState;
  if (state.uPendingStart >= state.vPending.size()) {
    state.vPending.resize(kReadChunkBytes);
    state.uPendingStart = 0;
    int transferred = 0;
    const int error =
        Usb().bulk_transfer(state.pHandle, state.uIn, state.vPending.data(),
                            static_cast<int>(kReadChunkBytes), &transferred, timeoutMilliseconds);
    state.vPending.resize(transferred > 0 ? static_cast<size_t>(transferred) : 0);
    if (error != 0 && error != LIBUSB_ERROR_TIMEOUT) return -1;
    if (state.vPending.empty()) return 0;
  }
  const size_t take = std::min(size, state.vPending.size() - state.uPendingStart);
  std::memcpy(buffer, state.vPending.data() + state.uPendingStart, take);
  state.uPendingStart += take;
  return static_cast<int64_t>(take);
}

}  // namespace platform
