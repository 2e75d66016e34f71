// getaddrinfo/getnameinfo wrappers, the host name, and inet_pton and
// if_nametoindex for the numeric text that platform/common reads.
#include <platform/resolver.h>

#include <platform/errno_map.h>

#include "../common/resolver_internal.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

namespace platform {

namespace {

struct AddrInfoDeleter {
  void operator()(addrinfo *list) const { freeaddrinfo(list); }
};
using AddrInfoList = std::unique_ptr<addrinfo, AddrInfoDeleter>;

// EAI_SYSTEM means the real cause is in errno, so call this straight after the failed lookup,
// before another call can overwrite errno.
uint32_t GaiError(int code) {
  if (code == EAI_SYSTEM) return WinsockErrorFromErrno(errno);
  return WinsockErrorFromGai(code);
}

// Translates bit by bit; a bit outside the five tested here is dropped without an error.
int NativeNameInfoFlags(int flags) {
  int native = 0;
  if (flags & kNameInfoNoFqdn) native |= NI_NOFQDN;
  if (flags & kNameInfoNumericHost) native |= NI_NUMERICHOST;
  if (flags & kNameInfoNameRequired) native |= NI_NAMEREQD;
  if (flags & kNameInfoNumericService) native |= NI_NUMERICSERV;
  if (flags & kNameInfoDatagram) native |= NI_DGRAM;
  return native;
}

}  // namespace

// inet_pton gives 0 for malformed text and -1 for an unsupported family, and both become false.
// For AF_INET it writes 4 bytes, for AF_INET6 16, so bytes must have that room.
bool ParseNumericAddress(int family, const std::string &text, uint8_t *bytes) {
  return inet_pton(family, text.c_str(), bytes) == 1;
}

// Gives 0 when no interface has this name; real indexes start at 1.
uint32_t InterfaceIndexOfName(const std::string &name) {
  return if_nametoindex(name.c_str());
}

uint32_t ResolveHost(const std::string &host, const std::string &service, const ResolveHints &hints,
                     std::vector<ResolvedAddress> &results) {
  results.clear();
  // Zeroed because getaddrinfo requires the hint fields that are not set here to be 0 or null.
  addrinfo request{};
  request.ai_family = hints.family;
  request.ai_socktype = hints.socketType;
  request.ai_protocol = hints.protocol;
  addrinfo *raw = nullptr;
  // With a null service the returned addresses carry port 0.
  const int code = getaddrinfo(host.c_str(), service.empty() ? nullptr : service.c_str(), &request, &raw);
  AddrInfoList list(raw);
  if (code != 0) return GaiError(code);
  return CollectResolved(list.get(), results);
}

uint32_t AddressToText(const sockaddr *addr, size_t length, int flags, std::string &host) {
  host.clear();
  if (!addr) return kWsaEfault;
  // The numeric form of an address without a scope is what inet_ntop
  // gives, without getnameinfo's cost: every received datagram's sender
  // goes through here.
  if ((flags & ~kNameInfoNumericHost) == 0 && (flags & kNameInfoNumericHost) != 0) {
    // The length test keeps the cast from reading past a short address; such an address falls
    // through to getnameinfo.
    if (addr->sa_family == AF_INET && length >= sizeof(sockaddr_in)) {
      const auto *v4 = reinterpret_cast<const sockaddr_in *>(addr);
      char text[kIPv4TextSize];
      host.assign(text, FormatIPv4(v4->sin_addr.s_addr, text));
      return 0;
    }
    if (addr->sa_family == AF_INET6 && length >= sizeof(sockaddr_in6)) {
      const auto *v6 = reinterpret_cast<const sockaddr_in6 *>(addr);
      char text[INET6_ADDRSTRLEN];
      // A scoped address goes on to getnameinfo, which can add the scope, as in fe80::1%eth0;
      // inet_ntop would lose it.
      if (v6->sin6_scope_id == 0 && inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof(text))) {
        host = text;
        return 0;
      }
    }
  }
  char buffer[NI_MAXHOST] = {};
  const int code = getnameinfo(addr, static_cast<socklen_t>(length), buffer, sizeof(buffer), nullptr, 0,
                               NativeNameInfoFlags(flags));
  if (code != 0) return GaiError(code);
  host = buffer;
  return 0;
}

uint32_t LocalHostName(std::string &name, size_t bufferSize) {
  name.clear();
  if (bufferSize == 0) return kWsaEfault;
  std::string buffer(bufferSize, '\0');
  if (gethostname(buffer.data(), buffer.size()) != 0) {
    // A name too long for the buffer gives the same code as the unterminated case below.
    return errno == ENAMETOOLONG ? kWsaEfault : WinsockErrorFromErrno(errno);
  }
  // gethostname need not terminate a name that exactly fills the buffer.
  if (buffer.find('\0') == std::string::npos) return kWsaEfault;
  // Going through c_str() drops the zero padding: with bufferSize 8, "node" becomes 4 characters,
  // not 8.
  name = buffer.c_str();
  return 0;
}

}  // namespace platform
