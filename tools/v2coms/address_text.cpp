// Address texts of the command line, through CIPAddress.
#include "address_text.h"

#include <v2coms/ipaddress.h>
#include <v2util/cvstring.h>

#include <cstring>

namespace v2coms_tool {

namespace {

bool DigitsAndDots(const std::string &text) {
  return !text.empty() && text.find_first_not_of("0123456789.") == std::string::npos;
}

// CIPAddress::GetLong gives network order: the first octet in the first
// byte in memory, whatever the host's byte order.
uint32_t HostOrder(uint32_t networkOrder) {
  unsigned char bytes[4];
  std::memcpy(bytes, &networkOrder, sizeof bytes);
  return (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) | bytes[3];
}

}  // namespace

bool ParseDottedIPv4(const std::string &text, uint32_t &hostOrder) {
  // Only plain dotted quads: CIPAddress would also accept what the
  // resolver reads as IPv4 ("10.1", "0x0a.1.2.3").
  if (!DigitsAndDots(text)) return false;
  const CVString wide = CVString::FromAnsi(text);
  if (!CIPAddress::ValidateIPFormat(wide, IP_VERSION_4, true)) return false;
  hostOrder = HostOrder(CIPAddress::GetLong(wide));
  return true;
}

std::string DottedIPv4(uint32_t hostOrder) {
  CIPAddress address;
  address.Reset(hostOrder);
  return address.GetAddrStr(nullptr, CIPAddress::kNiNumericHost).GetAsMultiByte();
}

bool IsMalformedDottedIPv4(const std::string &text) {
  uint32_t value = 0;
  return DigitsAndDots(text) && !ParseDottedIPv4(text, value);
}

std::optional<std::string> AddressProblem(const std::string &text) {
  if (text.empty()) return std::string("not an address (blank)");
  if (IsMalformedDottedIPv4(text)) return text + ": not an address";
  if (DigitsAndDots(text)) return std::nullopt;
  CIPAddress address(CVString::FromAnsi(text));
  if (address.GetSockAddr() == nullptr) return text + ": not an address or a known host name";
  return std::nullopt;
}

bool AddressBefore(const std::string &a, const std::string &b) {
  uint32_t left = 0;
  uint32_t right = 0;
  const bool leftIPv4 = ParseDottedIPv4(a, left);
  const bool rightIPv4 = ParseDottedIPv4(b, right);
  if (leftIPv4 && rightIPv4) return left < right;
  if (leftIPv4 != rightIPv4) return leftIPv4;
  return a < b;
}

}  // namespace v2coms_tool
