// Address texts of the command line: the check that names a text that is
// no address, dotted IPv4 values and their order, all through CIPAddress's
// conversions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace v2coms_tool {

// Why text cannot be a device address ("not an address" for a malformed
// dotted quad such as 1.2.3.4.5, "not an address or a known host name"
// for a name that does not resolve), or nothing when it is one. A text of
// digits and dots is judged by its form alone and never looked up.
std::optional<std::string> AddressProblem(const std::string &text);

// Whether text looks like a dotted IPv4 address (only digits and dots) but
// is none, such as 1.2.3.4.5 or 300.1.1.1. No look-up.
bool IsMalformedDottedIPv4(const std::string &text);

// The host-order value of a dotted IPv4 text with four parts of 0-255 (the
// first 1-255); false for anything else, names included (no look-up).
bool ParseDottedIPv4(const std::string &text, uint32_t &hostOrder);
// The dotted text of a host-order IPv4 value.
std::string DottedIPv4(uint32_t hostOrder);

// The order of addresses in tables: IPv4 addresses by value, before every
// other text (IPv6, names, blank), which sort as text.
bool AddressBefore(const std::string &a, const std::string &b);

}  // namespace v2coms_tool
