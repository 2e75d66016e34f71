// The text of an IEEE 1284 device-ID reply, read the same way from the
// usblp request on Linux and the USB print class request on Windows.
#include <platform/usb.h>

#include <algorithm>

namespace platform {

std::string DeviceIdFromReply(const uint8_t *reply, size_t size) {
  if (!reply || size < 2) return std::string();
  const size_t available = std::min(size, kUsbDeviceIdMaxBytes);
  const size_t bigEndian = static_cast<size_t>(reply[0]) << 8 | reply[1];
  const size_t littleEndian = static_cast<size_t>(reply[1]) << 8 | reply[0];
  size_t end = available;
  if (bigEndian >= 2 && bigEndian <= available) {
    end = bigEndian;
  } else if (littleEndian >= 2 && littleEndian <= available) {
    end = littleEndian;
  }
  std::string text(reinterpret_cast<const char *>(reply) + 2, end - 2);
  const size_t zero = text.find('\0');
  if (zero != std::string::npos) text.resize(zero);
  return text;
}

}  // namespace platform
