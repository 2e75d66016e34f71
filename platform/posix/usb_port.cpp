// UsbPrinterPort: the usblp node of a printer interface, written to with a
// stall bound and asked for the IEEE 1284 device ID.
#include <platform/usb.h>

#include <platform/errno_map.h>

#include "sigpipe_block_internal.h"
#include "usb_internal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <utility>

namespace platform {

namespace {

// The usblp driver's device-ID request: _IOC(_IOC_READ, 'P', 1, len). The
// reply starts with its two length bytes.
unsigned long DeviceIdRequest(size_t length) {
  return _IOC(_IOC_READ, 'P', 1, length);
}

}  // namespace

UsbPrinterPort::~UsbPrinterPort() = default;
UsbPrinterPort::UsbPrinterPort(UsbPrinterPort &&other) noexcept = default;
UsbPrinterPort &UsbPrinterPort::operator=(UsbPrinterPort &&other) noexcept = default;

void UsbPrinterPort::Close() {
  m_hFd.Reset();
}

uint32_t UsbPrinterPort::Open(const UsbInterfaceInfo &interface) {
  Close();
  m_strSysfsPath = interface.sysfsPath;
  if (interface.deviceNode.empty()) return kErrorFileNotFound;
  // Non-blocking, so a FIFO without a reader fails at once instead of
  // waiting, and a busy printer cannot hold a write forever (WriteAll
  // waits with a bound instead).
  const int fd = open(interface.deviceNode.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return WindowsErrorFromErrno(errno);
  m_hFd.Reset(fd);
  return 0;
}

bool UsbPrinterPort::QueryDeviceId(std::string &deviceId) const {
  deviceId.clear();
  if (m_hFd.IsValid()) {
    uint8_t reply[kUsbDeviceIdMaxBytes] = {};
    if (ioctl(m_hFd.Get(), DeviceIdRequest(sizeof reply), reply) == 0) {
      deviceId = DeviceIdFromReply(reply, sizeof reply);
      if (!deviceId.empty()) return true;
    }
  }
  // Not a usblp node (or an old driver): the text the driver published
  // when it bound to the interface.
  if (!m_strSysfsPath.empty()) deviceId = ReadSysfsDeviceId(m_strSysfsPath);
  return !deviceId.empty();
}

uint32_t UsbPrinterPort::WriteAll(const uint8_t *bytes, size_t size, int stallMilliseconds, size_t &written) {
  written = 0;
  if (!m_hFd.IsValid()) return kErrorInvalidHandle;
  if (size > 0 && !bytes) return kErrorInvalidParameter;
  using Clock = std::chrono::steady_clock;
  auto lastProgress = Clock::now();
  ScopedSigpipeBlock sigpipe;
  while (written < size) {
    const ssize_t put = write(m_hFd.Get(), bytes + written, size - written);
    if (put > 0) {
      written += static_cast<size_t>(put);
      lastProgress = Clock::now();
      continue;
    }
    if (put < 0 && errno == EINTR) continue;
    if (put < 0 && errno == EPIPE) {
      sigpipe.NoteBrokenPipe();
      return kErrorDeviceNotConnected;
    }
    if (put < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return WindowsErrorFromErrno(errno);
    // The printer takes nothing now: wait for room, bounded by the time
    // since the last byte it took.
    const auto idle =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - lastProgress).count();
    if (idle >= stallMilliseconds) return kErrorTimeout;
    pollfd item{m_hFd.Get(), POLLOUT, 0};
    const int ready = poll(&item, 1, static_cast<int>(stallMilliseconds - idle));
    if (ready < 0 && errno != EINTR) return WindowsErrorFromErrno(errno);
    if (ready > 0 && (item.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0 && (item.revents & POLLOUT) == 0) {
      return kErrorDeviceNotConnected;
    }
  }
  return 0;
}

}  // namespace platform
