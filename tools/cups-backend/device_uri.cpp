// Parsing the backend's device URIs.
#include "device_uri.h"

#include <charconv>

namespace cups_backend {

namespace {

constexpr std::string_view kNetworkPrefix = "v2coms://";
// The single slash after the scheme keeps the two prefixes apart: no URI can start with both, so
// the order of the tests in ParseDeviceUri does not matter.
constexpr std::string_view kUsbPrefix = "v2coms:/usb/";

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool PercentDecode(std::string_view text, std::string &decoded) {
  decoded.clear();
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      decoded += text[i];
      continue;
    }
    // Both digits must lie inside the text: in "a%4" the '%' is at 1 and the size is 3, so the
    // escape is cut short and refused.
    if (i + 2 >= text.size()) return false;
    const int high = HexValue(text[i + 1]);
    const int low = HexValue(text[i + 2]);
    if (high < 0 || low < 0) return false;
    const char byte = static_cast<char>(high * 16 + low);
    // An encoded zero byte is refused because it would end the serial number early wherever it is
    // used as a C string.
    if (byte == '\0') return false;
    decoded += byte;
    // Together with the loop's own step this passes the '%' and both digits.
    i += 2;
  }
  return true;
}

// from_chars accepts a minus sign for an int, so it is the low bound that turns negative numbers
// away. value may already be changed when the result is false.
bool ParseNumber(std::string_view text, int low, int high, int &value) {
  if (text.empty()) return false;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size() && value >= low && value <= high;
}

// "name=value&name=value" (CUPS also accepts '+' between options).
bool ParseOptions(std::string_view options, DeviceUri &parsed, std::string &why) {
  while (!options.empty()) {
    const size_t end = options.find_first_of("&+");
    const std::string_view option = options.substr(0, end);
    options = end == std::string_view::npos ? std::string_view() : options.substr(end + 1);
    if (option.empty()) continue;
    const size_t equals = option.find('=');
    const std::string_view name = option.substr(0, equals);
    // An option without '=' has an empty value: a bare "waiteof" means true, while a bare
    // "contimeout" fails as a number.
    const std::string_view value = equals == std::string_view::npos ? "" : option.substr(equals + 1);
    if (name == "contimeout") {
      // The upper limit is four times the default week, 2419200 seconds.
      if (!ParseNumber(value, 1, kDefaultContimeoutSeconds * 4, parsed.nContimeoutSeconds)) {
        why = "contimeout needs a number of seconds";
        return false;
      }
    } else if (name == "waiteof") {
      if (value == "true" || value == "yes" || value == "on" || value.empty()) {
        parsed.bWaitEof = true;
      } else if (value == "false" || value == "no" || value == "off") {
        parsed.bWaitEof = false;
      } else {
        why = "waiteof needs true or false";
        return false;
      }
    }
    // Other options of CUPS's socket backend (snmp, contimeout's friends)
    // are accepted and ignored, as that backend does with unknown ones.
  }
  return true;
}

bool ParseNetwork(std::string_view rest, DeviceUri &parsed, std::string &why) {
  const size_t query = rest.find('?');
  std::string_view authority = rest.substr(0, query);
  // Options go straight into parsed before the host is checked, so after a failure parsed may be
  // partly filled and must not be used.
  if (query != std::string_view::npos && !ParseOptions(rest.substr(query + 1), parsed, why)) return false;
  while (!authority.empty() && authority.back() == '/') authority.remove_suffix(1);
  if (authority.find('/') != std::string_view::npos) {
    why = "a network device URI has no path";
    return false;
  }
  if (authority.find('@') != std::string_view::npos) {
    why = "a network device URI has no user name";
    return false;
  }
  std::string_view host;
  std::string_view port;
  if (!authority.empty() && authority.front() == '[') {
    const size_t close = authority.find(']');
    if (close == std::string_view::npos) {
      why = "an IPv6 address needs its closing ']'";
      return false;
    }
    // For [fe80::1]:9101 the bracket closes at 8, so the host is the 7 characters from 1 and
    // ":9101" is left for the port.
    host = authority.substr(1, close - 1);
    const std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') {
        why = "only a port may follow the IPv6 address";
        return false;
      }
      port = after.substr(1);
      // An empty port stands for "none given" further down, so a colon with nothing after it gets
      // a text ParseNumber refuses instead of quietly meaning 9100.
      if (port.empty()) port = "?";
    }
  } else {
    // The first colon splits host and port, so an IPv6 address without brackets fails: fe80::1
    // gives the port text ":1", which is no number.
    const size_t colon = authority.find(':');
    host = authority.substr(0, colon);
    if (colon != std::string_view::npos) {
      port = authority.substr(colon + 1);
      if (port.empty()) port = "?";
    }
  }
  if (host.empty()) {
    why = "the device URI names no printer";
    return false;
  }
  // Colon and '%' are let through for IPv6 addresses and their zones, as in fe80::1%eth0. The host
  // is not percent-decoded, so the '%' is kept as it stands.
  for (const char c : host) {
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                         c == '.' || c == '-' || c == '_' || c == ':' || c == '%';
    if (!allowed) {
      why = "the printer's address holds a character no host name or address has";
      return false;
    }
  }
  int portValue = 9100;
  if (!port.empty() && !ParseNumber(port, 1, 65535, portValue)) {
    why = "the port must be a number from 1 to 65535";
    return false;
  }
  parsed.eKind = DeviceUri::Kind::Network;
  parsed.strHost = std::string(host);
  parsed.nPort = static_cast<uint16_t>(portValue);
  return true;
}

}  // namespace

bool ParseDeviceUri(std::string_view uri, DeviceUri &parsed, std::string &why) {
  // Resetting first keeps the host, serial number or options of an earlier parse out of this one.
  parsed = DeviceUri();
  if (uri.size() > kMaxDeviceUriBytes) {
    why = "the device URI is longer than " + std::to_string(kMaxDeviceUriBytes) + " bytes";
    return false;
  }
  if (uri.substr(0, kNetworkPrefix.size()) == kNetworkPrefix) {
    return ParseNetwork(uri.substr(kNetworkPrefix.size()), parsed, why);
  }
  if (uri.substr(0, kUsbPrefix.size()) == kUsbPrefix) {
    std::string_view serial = uri.substr(kUsbPrefix.size());
    // A query on a USB URI is dropped unread, so the timeout and waiteof keep their defaults.
    serial = serial.substr(0, serial.find('?'));
    // The slash is looked for before decoding, so a raw one is refused while %2F may still put a
    // slash into the serial number.
    if (serial.empty() || serial.find('/') != std::string_view::npos ||
        !PercentDecode(serial, parsed.strSerial) || parsed.strSerial.empty()) {
      why = "a USB device URI is v2coms:/usb/SERIAL";
      return false;
    }
    parsed.eKind = DeviceUri::Kind::Usb;
    return true;
  }
  why = "not a v2coms device URI (v2coms://ADDRESS[:PORT] or v2coms:/usb/SERIAL)";
  return false;
}

std::string PercentEncode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  for (const char c : text) {
    // Taken as unsigned, the byte shifts to an index from 0 to 15: 0xC3 becomes "%C3". A negative
    // char would index outside kHex.
    const unsigned char byte = static_cast<unsigned char>(c);
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '.' || c == '_' || c == '~';
    if (plain) {
      encoded += c;
    } else {
      encoded += '%';
      encoded += kHex[byte >> 4];
      encoded += kHex[byte & 0x0F];
    }
  }
  return encoded;
}

}  // namespace cups_backend
