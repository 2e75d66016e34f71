// Numeric text to a socket address, and the reverse look-up of an IPv4
// address, the same on every backend: the address is written at the field
// offsets Linux and Windows share, and the backend gives the text's bytes
// and an interface's index (resolver_internal.h).
#include <platform/resolver.h>

#include <platform/errno_map.h>

#include "resolver_internal.h"

#include <cstring>

namespace platform {

namespace {

constexpr size_t kIPv4Bytes = 4;
constexpr size_t kIPv6Bytes = 16;

// The scope of "fe80::1%2" or "fe80::1%eth0": 0 when unknown.
uint32_t ScopeId(const std::string &scope) {
  if (scope.empty()) return 0;
  if (scope.find_first_not_of("0123456789") == std::string::npos) {
    if (scope.size() > 10) return 0;
    const unsigned long long value = std::stoull(scope);
    return value > UINT32_MAX ? 0 : static_cast<uint32_t>(value);
  }
  return InterfaceIndexOfName(scope);
}

}  // namespace

uint32_t TextToAddress(const std::string &text, int family, void *addr, size_t capacity, size_t &length) {
  length = 0;
  auto *out = static_cast<uint8_t *>(addr);
  if (family == kAfInet) {
    if (capacity < kSockAddrInSize) return kWsaEfault;
    uint8_t address[kIPv4Bytes];
    if (!ParseNumericAddress(kAfInet, text, address)) return kWsaEinval;
    std::memset(out, 0, capacity);
    SetSockAddrFamily(out, kAfInet);
    std::memcpy(out + kSockAddrIPv4Offset, address, sizeof(address));
    length = kSockAddrInSize;
    return 0;
  }
  if (family == kAfInet6) {
    if (capacity < kSockAddrIn6Size) return kWsaEfault;
    const size_t percent = text.find('%');
    uint8_t address[kIPv6Bytes];
    if (!ParseNumericAddress(kAfInet6, text.substr(0, percent), address)) return kWsaEinval;
    uint32_t scope = 0;
    if (percent != std::string::npos) {
      scope = ScopeId(text.substr(percent + 1));
      if (scope == 0) return kWsaEinval;
    }
    std::memset(out, 0, capacity);
    SetSockAddrFamily(out, kAfInet6);
    std::memcpy(out + kSockAddrIPv6Offset, address, sizeof(address));
    // The scope is a plain number in host order, as sin6_scope_id holds it.
    std::memcpy(out + kSockAddrIPv6ScopeOffset, &scope, sizeof(scope));
    length = kSockAddrIn6Size;
    return 0;
  }
  return kWsaEafnosupport;
}

uint32_t IPv4ToHostName(uint32_t networkOrder, std::string &name) {
  alignas(8) uint8_t v4[kSockAddrInSize] = {};
  SetSockAddrFamily(v4, kAfInet);
  SetSockAddrIPv4(v4, networkOrder);
  return AddressToText(reinterpret_cast<const sockaddr *>(v4), sizeof(v4), kNameInfoNameRequired, name);
}

}  // namespace platform
