// The backend's device URIs: v2coms://HOST[:PORT][?OPTIONS] for a network
// printer (raw printing on PORT, 9100 when none is given) and
// v2coms:/usb/SERIAL for a USB printer named by its serial number.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace cups_backend {

// The longest device URI taken (CUPS's own limit is 1024 bytes).
inline constexpr size_t kMaxDeviceUriBytes = 1024;
// CUPS's socket backend default: a printer is tried for a week before the
// job is given back to the scheduler.
inline constexpr int kDefaultContimeoutSeconds = 7 * 24 * 60 * 60;

struct DeviceUri {
  enum class Kind { Network, Usb };
  Kind eKind = Kind::Network;
  std::string strHost;  // Network: the address or host name (IPv6 without brackets)
  uint16_t nPort = 9100;
  std::string strSerial;  // Usb: the serial number, percent-decoded
  // Options after '?', as CUPS's socket backend takes them.
  int nContimeoutSeconds = kDefaultContimeoutSeconds;  // contimeout=SECONDS
  bool bWaitEof = true;                                // waiteof=true|false
};

// Parses uri; false with why (for an ERROR: line) when it is not one of
// ours or is malformed. Bounded by kMaxDeviceUriBytes.
bool ParseDeviceUri(std::string_view uri, DeviceUri &parsed, std::string &why);

// Percent-encodes the bytes of text that may not stand in a URI path
// segment (everything but letters, digits and "-._~").
std::string PercentEncode(std::string_view text);

}  // namespace cups_backend
