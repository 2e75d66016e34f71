// The host's IPv4 network adapters, as the IP Helper adapter list gives
// them: each interface that is up and not loopback, with the first IPv4
// address and mask it carries, in interface order; and the name of the
// network domain the host and its users belong to.
#pragma once

#include <platform/export.h>

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

struct IPv4Adapter {
  std::string name;     // interface name ("eth0")
  unsigned index = 0;   // interface index
  std::string address;  // dotted text of the first IPv4 address
  std::string mask;     // dotted text of its mask
};

// One IPv4 address entry of an interface, as the system lists them.
struct InterfaceAddressEntry {
  std::string name;  // interface name, with an address label's ":n" suffix when it has one
  unsigned index = 0;
  bool up = false;
  bool loopback = false;
  uint32_t address = 0;  // network order
  uint32_t mask = 0;     // network order
};

// Picks the adapters from the system's entries: interfaces that are up and
// not loopback, ordered by interface index (ties keep the listed order),
// the first entry of each interface only.
V2PLATFORM_API std::vector<IPv4Adapter> SelectIPv4Adapters(const std::vector<InterfaceAddressEntry> &entries);

// The host's adapters (getifaddrs through SelectIPv4Adapters). Returns 0,
// or the Windows number of the failure with an empty list.
[[nodiscard]] V2PLATFORM_API uint32_t ListIPv4Adapters(std::vector<IPv4Adapter> &adapters);

// The domain the current user belongs to, as a location name takes it:
// the host's NIS/YP domain (getdomainname) when one is set, else the domain
// part of the host name (after its first '.'), else the host name itself
// (a local account's domain is its computer, as on Windows); empty when
// the host has no name. Asks no name server.
V2PLATFORM_API std::string UserDomainName();

}  // namespace platform
