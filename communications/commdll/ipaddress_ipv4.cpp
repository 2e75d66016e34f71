// IPv4Address: parsing and formatting of dotted text, and the host range
// of a subnet.
#include "ipaddress_ipv4_internal.h"

#include <platform/resolver.h>

#include <algorithm>
#include <cstring>

namespace ip_detail {

namespace {

// The longest part DigitRun::Any takes, as the library's number reader
// takes no longer text.
constexpr size_t kMaxDigitRun = 256;

// Dotted text of either width: each part read while it stays a number of
// the allowed digits; the value saturates above 255 so that long runs
// cannot wrap.
template <typename Char>
std::optional<IPv4Address> ParseDotted(std::basic_string_view<Char> text, DigitRun digits) {
  const size_t maxDigits = digits == DigitRun::AtMostThree ? 3 : kMaxDigitRun;
  uint32_t value = 0;
  size_t i = 0;
  for (int part = 0; part < 4; ++part) {
    if (part > 0) {
      if (i >= text.size() || text[i] != Char('.')) return std::nullopt;
      ++i;
    }
    uint32_t octet = 0;
    size_t count = 0;
    while (i < text.size() && text[i] >= Char('0') && text[i] <= Char('9')) {
      if (++count > maxDigits) return std::nullopt;
      octet = std::min<uint32_t>(octet * 10 + static_cast<uint32_t>(text[i] - Char('0')), 256);
      ++i;
    }
    if (count == 0 || octet > 255) return std::nullopt;
    value = (value << 8) | octet;
  }
  if (i != text.size()) return std::nullopt;
  return IPv4Address(value);
}

}  // namespace

IPv4Address IPv4Address::FromNetworkOrder(uint32_t networkOrder) {
  uint8_t bytes[4];
  std::memcpy(bytes, &networkOrder, sizeof(bytes));
  return IPv4Address(uint32_t{bytes[0]} << 24 | uint32_t{bytes[1]} << 16 | uint32_t{bytes[2]} << 8 |
                     bytes[3]);
}

uint32_t IPv4Address::NetworkOrder() const {
  const uint8_t bytes[4] = {Octet(0), Octet(1), Octet(2), Octet(3)};
  uint32_t value = 0;
  std::memcpy(&value, bytes, sizeof(value));
  return value;
}

std::optional<IPv4Address> IPv4Address::Parse(std::u16string_view text, DigitRun digits) {
  return ParseDotted(text, digits);
}

std::optional<IPv4Address> IPv4Address::Parse(std::string_view text, DigitRun digits) {
  return ParseDotted(text, digits);
}

std::string IPv4Address::ToString() const {
  char text[platform::kIPv4TextSize];
  return std::string(text, platform::FormatIPv4(NetworkOrder(), text));
}

CVString IPv4Address::ToText() const {
  char text[platform::kIPv4TextSize];
  const size_t length = platform::FormatIPv4(NetworkOrder(), text);
  char16_t wide[platform::kIPv4TextSize];
  for (size_t i = 0; i < length; ++i) wide[i] = static_cast<char16_t>(text[i]);
  return CVString(std::u16string_view(wide, length));
}

IPv4HostRange HostRange(IPv4Address address, IPv4Address mask) {
  const uint32_t network = address.Network(mask).HostOrder();
  const uint32_t broadcast = address.Broadcast(mask).HostOrder();
  IPv4HostRange range;
  if (broadcast <= network || broadcast - network < 2) return range;
  range.first = IPv4Address(network + 1);
  range.last = IPv4Address(broadcast - 1);
  range.bEmpty = false;
  return range;
}

}  // namespace ip_detail
