// GetAddrInfoW/GetNameInfoW with UTF-8 text, numeric text to socket
// addresses, the host name and the IPv4 reverse look-up. Winsock answers
// with its own numbers (WSAHOST_NOT_FOUND …), which are the interface's.
#include <platform/resolver.h>

#include <platform/errno_map.h>

#include <winsock2.h>

#include <iphlpapi.h>
#include <ws2tcpip.h>

#include <cstring>
#include <memory>

#include "socket_access.h"
#include "wide_text.h"

namespace platform {

namespace {

struct AddrInfoDeleter {
  void operator()(ADDRINFOW *list) const { FreeAddrInfoW(list); }
};
using AddrInfoList = std::unique_ptr<ADDRINFOW, AddrInfoDeleter>;

// The interface's flags are Windows's own values.
static_assert(kNameInfoNoFqdn == NI_NOFQDN && kNameInfoNumericHost == NI_NUMERICHOST &&
              kNameInfoNameRequired == NI_NAMEREQD && kNameInfoNumericService == NI_NUMERICSERV &&
              kNameInfoDatagram == NI_DGRAM);

// The scope of "fe80::1%2" or "fe80::1%Ethernet": 0 when unknown.
uint32_t ScopeId(const std::string &scope) {
  if (scope.empty()) return 0;
  if (scope.find_first_not_of("0123456789") == std::string::npos) {
    if (scope.size() > 10) return 0;
    const unsigned long long value = std::stoull(scope);
    return value > UINT32_MAX ? 0 : static_cast<uint32_t>(value);
  }
  return if_nametoindex(scope.c_str());
}

}  // namespace

uint32_t ResolveHost(const std::string &host, const std::string &service, const ResolveHints &hints,
                     std::vector<ResolvedAddress> &results) {
  results.clear();
  if (const uint32_t error = EnsureWinsock(); error != 0) return error;
  ADDRINFOW request{};
  request.ai_family = hints.family;
  request.ai_socktype = hints.socketType;
  request.ai_protocol = hints.protocol;
  const std::wstring wideHost = win32::Widen(host);
  const std::wstring wideService = win32::Widen(service);
  ADDRINFOW *raw = nullptr;
  const int code =
      GetAddrInfoW(wideHost.c_str(), service.empty() ? nullptr : wideService.c_str(), &request, &raw);
  AddrInfoList list(raw);
  if (code != 0) return static_cast<uint32_t>(code);
  for (const ADDRINFOW *entry = list.get(); entry; entry = entry->ai_next) {
    if (!entry->ai_addr || entry->ai_addrlen > kSockAddrStorageSize) continue;
    ResolvedAddress one;
    one.family = entry->ai_family;
    one.length = entry->ai_addrlen;
    std::memcpy(one.addr, entry->ai_addr, entry->ai_addrlen);
    results.push_back(one);
  }
  return results.empty() ? kWsaHostNotFound : 0;
}

uint32_t AddressToText(const sockaddr *addr, size_t length, int flags, std::string &host) {
  host.clear();
  if (!addr) return kWsaEfault;
  // The numeric form of an IPv4 address without GetNameInfoW's cost: every
  // received datagram's sender goes through here.
  if (flags == kNameInfoNumericHost && addr->sa_family == AF_INET && length >= sizeof(sockaddr_in)) {
    const auto *v4 = reinterpret_cast<const sockaddr_in *>(addr);
    char text[kIPv4TextSize];
    host.assign(text, FormatIPv4(v4->sin_addr.s_addr, text));
    return 0;
  }
  if (const uint32_t error = EnsureWinsock(); error != 0) return error;
  wchar_t buffer[NI_MAXHOST] = {};
  const int code = GetNameInfoW(addr, static_cast<socklen_t>(length), buffer, NI_MAXHOST, nullptr, 0, flags);
  if (code != 0) return static_cast<uint32_t>(code);
  host = win32::Narrow(buffer);
  return 0;
}

uint32_t TextToAddress(const std::string &text, int family, void *addr, size_t capacity, size_t &length) {
  length = 0;
  if (family == AF_INET) {
    if (capacity < sizeof(sockaddr_in)) return kWsaEfault;
    sockaddr_in v4{};
    v4.sin_family = AF_INET;
    if (inet_pton(AF_INET, text.c_str(), &v4.sin_addr) != 1) return kWsaEinval;
    std::memset(addr, 0, capacity);
    std::memcpy(addr, &v4, sizeof(v4));
    length = sizeof(v4);
    return 0;
  }
  if (family == AF_INET6) {
    if (capacity < sizeof(sockaddr_in6)) return kWsaEfault;
    sockaddr_in6 v6{};
    v6.sin6_family = AF_INET6;
    const size_t percent = text.find('%');
    const std::string address = text.substr(0, percent);
    if (inet_pton(AF_INET6, address.c_str(), &v6.sin6_addr) != 1) return kWsaEinval;
    if (percent != std::string::npos) {
      v6.sin6_scope_id = ScopeId(text.substr(percent + 1));
      if (v6.sin6_scope_id == 0) return kWsaEinval;
    }
    std::memset(addr, 0, capacity);
    std::memcpy(addr, &v6, sizeof(v6));
    length = sizeof(v6);
    return 0;
  }
  return kWsaEafnosupport;
}

uint32_t IPv4ToHostName(uint32_t networkOrder, std::string &name) {
  sockaddr_in v4{};
  v4.sin_family = AF_INET;
  v4.sin_addr.s_addr = networkOrder;
  return AddressToText(reinterpret_cast<const sockaddr *>(&v4), sizeof(v4), kNameInfoNameRequired, name);
}

uint32_t LocalHostName(std::string &name, size_t bufferSize) {
  name.clear();
  if (bufferSize == 0) return kWsaEfault;
  if (const uint32_t error = EnsureWinsock(); error != 0) return error;
  std::wstring buffer(bufferSize, L'\0');
  if (GetHostNameW(buffer.data(), static_cast<int>(std::min<size_t>(bufferSize, INT_MAX))) != 0)
    return static_cast<uint32_t>(WSAGetLastError());
  name = win32::Narrow(buffer.c_str());
  return 0;
}

}  // namespace platform
