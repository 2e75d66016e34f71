// IPv4Address: the library's one IPv4 value (host order inside): strict
// parsing of dotted text, formatting, masks, the network and broadcast
// address of a subnet, its host range, and order. CIPAddress builds its own
// quirks on top of it; the sweep and the broadcast use it as it is.
#pragma once

#include <v2util/cvstring.h>

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ip_detail {

// How many digits a dotted part may have: three at most (the usual
// literal), or up to 256 (leading zeros, as CIPAddress's format check
// takes them).
enum class DigitRun { AtMostThree, Any };

class IPv4Address {
 public:
  constexpr IPv4Address() = default;
  constexpr explicit IPv4Address(uint32_t hostOrder) : m_uHostOrder(hostOrder) {}

  // The value a socket address stores (first octet in its lowest-addressed
  // byte).
  static IPv4Address FromNetworkOrder(uint32_t networkOrder);

  // Dotted text: exactly four decimal parts of 0-255, each of one to three
  // digits (any number with DigitRun::Any), separated by single dots and
  // nothing else (no sign, blanks, hexadecimal or shortened forms).
  static std::optional<IPv4Address> Parse(std::u16string_view text, DigitRun digits = DigitRun::AtMostThree);
  static std::optional<IPv4Address> Parse(std::string_view text, DigitRun digits = DigitRun::AtMostThree);

  // The mask of a prefix length; lengths above 32 count as 32, below 0 as
  // 0.
  static constexpr IPv4Address PrefixMask(int bits) {
    if (bits <= 0) return IPv4Address(0);
    if (bits >= 32) return IPv4Address(0xFFFFFFFFu);
    return IPv4Address(0xFFFFFFFFu << (32 - bits));
  }

  constexpr uint32_t HostOrder() const { return m_uHostOrder; }
  uint32_t NetworkOrder() const;
  // Octet 0 is the first of the dotted text.
  constexpr uint8_t Octet(int index) const { return static_cast<uint8_t>(m_uHostOrder >> (24 - 8 * index)); }

  // "a.b.c.d", without leading zeros.
  std::string ToString() const;
  CVString ToText() const;

  // The network (address AND mask) and the directed broadcast (address OR
  // NOT mask) of the subnet this address is in.
  constexpr IPv4Address Network(IPv4Address mask) const {
    return IPv4Address(m_uHostOrder & mask.m_uHostOrder);
  }
  constexpr IPv4Address Broadcast(IPv4Address mask) const {
    return IPv4Address(m_uHostOrder | ~mask.m_uHostOrder);
  }

  // Numeric order: 10.0.0.2 before 10.0.0.10.
  constexpr auto operator<=>(const IPv4Address &) const = default;

 private:
  uint32_t m_uHostOrder = 0;
};

// The host addresses of a subnet: from its network address plus one to its
// broadcast address minus one. Empty for a /31 or /32 (and for a mask whose
// broadcast address is not above the network address plus one).
struct IPv4HostRange {
  IPv4Address first;
  IPv4Address last;
  bool bEmpty = true;
};
IPv4HostRange HostRange(IPv4Address address, IPv4Address mask);

}  // namespace ip_detail
