// What the resolver's shared steps ask of each backend: reading numeric
// address text (inet_pton) and an interface's index by name
// (if_nametoindex); and the copy of the system's look-up results, written
// once over each system's result record (addrinfo, ADDRINFOW).
#pragma once

#include <platform/errno_map.h>
#include <platform/resolver.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace platform {

// The address bytes of numeric text of one family, in network order: 4
// for dotted IPv4 (kAfInet), 16 for colon IPv6 without a scope
// (kAfInet6). False for text that is no address of that family.
bool ParseNumericAddress(int family, const std::string &text, uint8_t *bytes);

// The index of the network interface of that name; 0 when there is none.
uint32_t InterfaceIndexOfName(const std::string &name);

// Appends the entries of the system's result list, in its order, that fit
// a ResolvedAddress; 0, or kWsaHostNotFound when none did.
template <typename AddrInfo>
uint32_t CollectResolved(const AddrInfo *list, std::vector<ResolvedAddress> &results) {
  for (const AddrInfo *entry = list; entry; entry = entry->ai_next) {
    if (!entry->ai_addr || entry->ai_addrlen > kSockAddrStorageSize) continue;
    ResolvedAddress one;
    one.family = entry->ai_family;
    one.length = entry->ai_addrlen;
    std::memcpy(one.addr, entry->ai_addr, entry->ai_addrlen);
    results.push_back(one);
  }
  return results.empty() ? kWsaHostNotFound : 0;
}

}  // namespace platform
