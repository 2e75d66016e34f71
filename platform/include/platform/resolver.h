// Name and address conversions: getaddrinfo and getnameinfo with UTF-8
// text, numeric text to a socket address, the host name, and the reverse
// look-up of an IPv4 address. Failures are Winsock numbers
// (WinsockErrorFromGai).
#pragma once

#include <platform/export.h>
#include <platform/socket.h>

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// The text-conversion flags of the library's interface, with the Windows
// values its callers pass (2 numeric host, 4 name required); translated
// to the system's values here.
inline constexpr int kNameInfoNoFqdn = 0x01;
inline constexpr int kNameInfoNumericHost = 0x02;
inline constexpr int kNameInfoNameRequired = 0x04;
inline constexpr int kNameInfoNumericService = 0x08;
inline constexpr int kNameInfoDatagram = 0x10;

// One getaddrinfo result.
struct ResolvedAddress {
  int family = kAfUnspec;
  alignas(8) uint8_t addr[kSockAddrStorageSize] = {};
  size_t length = 0;
};

// The hints of a look-up: system family and socket type numbers, flags 0.
struct ResolveHints {
  int family = kAfUnspec;
  int socketType = kSockStream;
  int protocol = 0;
};

// getaddrinfo of host (UTF-8) with service text; all results in the
// system's order. Returns 0 or the Winsock number of the failure (11001
// when the name is unknown).
[[nodiscard]] V2PLATFORM_API uint32_t ResolveHost(const std::string &host, const std::string &service,
                                                  const ResolveHints &hints,
                                                  std::vector<ResolvedAddress> &results);

// getnameinfo of a socket address (length bytes) with the interface flags
// above; host receives UTF-8 text. Returns 0 or the Winsock number.
[[nodiscard]] V2PLATFORM_API uint32_t AddressToText(const sockaddr *addr, size_t length, int flags,
                                                    std::string &host);

// Numeric text of one family to a socket address with port 0: dotted
// IPv4 (four decimal parts) for kAfInet; colon IPv6 text, optionally
// followed by %scope (a number or an interface name), for kAfInet6.
// Fills addr (zeroed first, capacity bytes) and length. Returns 0, or
// 10022 for text that is no address of that family, 10014 for a buffer
// too small, 10047 for an unknown family.
[[nodiscard]] V2PLATFORM_API uint32_t TextToAddress(const std::string &text, int family, void *addr,
                                                    size_t capacity, size_t &length);

// Dotted text of an IPv4 address in network order.
V2PLATFORM_API std::string IPv4ToText(uint32_t networkOrder);

// The same dotted text (as inet_ntop writes it: "a.b.c.d", no leading
// zeros) into a buffer that always has room for it and its NUL; returns
// its length. No allocation.
inline constexpr size_t kIPv4TextSize = 16;
V2PLATFORM_API size_t FormatIPv4(uint32_t networkOrder, char (&text)[kIPv4TextSize]);

// The host name of an IPv4 address in network order (the reverse look-up
// that gethostbyaddr does): 0 and the name, or the Winsock number.
[[nodiscard]] V2PLATFORM_API uint32_t IPv4ToHostName(uint32_t networkOrder, std::string &name);

// gethostname into a buffer of bufferSize bytes: 0 and the name, or the
// Winsock number (10014 when the name does not fit).
[[nodiscard]] V2PLATFORM_API uint32_t LocalHostName(std::string &name, size_t bufferSize = 256);

}  // namespace platform
