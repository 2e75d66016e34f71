// GetAddrInfoW/GetNameInfoW with UTF-8 text, the host name, and inet_pton
// and if_nametoindex for the numeric text that platform/common reads.
// Winsock answers with its own numbers (WSAHOST_NOT_FOUND …), which are the
// interface's.
#include <platform/resolver.h>

#include <platform/errno_map.h>

#include <winsock2.h>

#include <iphlpapi.h>
#include <ws2tcpip.h>

#include <memory>

#include "../common/resolver_internal.h"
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

}  // namespace

bool ParseNumericAddress(int family, const std::string &text, uint8_t *bytes) {
  return inet_pton(family, text.c_str(), bytes) == 1;
}

uint32_t InterfaceIndexOfName(const std::string &name) {
  return if_nametoindex(name.c_str());
}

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
  return CollectResolved(list.get(), results);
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
