// Winsock 2 sockets behind platform::Socket, the socket-address field
// accessors and the IPv6 capability check. Winsock's own error numbers
// (WSAGetLastError) are what the interface answers.
#include <platform/socket.h>

#include <platform/errno_map.h>

#include <winsock2.h>

#include <ws2tcpip.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "../common/select_handles_internal.h"
#include "../common/wait_milliseconds_internal.h"
#include "socket_access.h"

namespace platform {

static_assert(kAfUnspec == AF_UNSPEC && kAfInet == AF_INET && kAfInet6 == AF_INET6);
static_assert(kSockStream == SOCK_STREAM && kSockDgram == SOCK_DGRAM);
static_assert(kIpprotoTcp == IPPROTO_TCP && kIpprotoUdp == IPPROTO_UDP);
static_assert(kSolSocket == SOL_SOCKET && kSoReuseAddr == SO_REUSEADDR && kSoBroadcast == SO_BROADCAST);
static_assert(kSoSndBuf == SO_SNDBUF && kSoRcvBuf == SO_RCVBUF);
static_assert(kFionread == static_cast<unsigned long>(FIONREAD));
static_assert(kSockAddrInSize == sizeof(sockaddr_in) && kSockAddrIn6Size == sizeof(sockaddr_in6));
static_assert(kSockAddrStorageSize >= sizeof(sockaddr_in6));
static_assert(offsetof(sockaddr_in, sin_port) == offsetof(sockaddr_in6, sin6_port));
static_assert(sizeof(NativeHandle) == sizeof(SOCKET) && kInvalidNativeHandle == INVALID_SOCKET);

namespace {

// The largest datagram UDP carries: a receive into a smaller buffer goes
// through one of this size, so the datagram's full length is known.
constexpr size_t kMaxDatagram = 65536;

uint32_t LastSocketError() {
  return static_cast<uint32_t>(WSAGetLastError());
}

// WSAPoll on one socket until it is ready or the time-out passed; value 1
// ready, 0 time-out.
SocketResult WaitFor(SOCKET socket, short events, WaitTimeout timeout) {
  if (socket == INVALID_SOCKET) return {0, kWsaEnotsock};
  const auto deadline =
      std::chrono::steady_clock::now() + (timeout ? *timeout : std::chrono::microseconds{0});
  for (;;) {
    WSAPOLLFD entry{socket, events, 0};
    const int ready = WSAPoll(&entry, 1, WaitMilliseconds(timeout, deadline));
    if (ready > 0) {
      if (entry.revents & POLLNVAL) return {-1, kWsaEnotsock};
      return {1, 0};
    }
    if (ready < 0) return {-1, LastSocketError()};
    if (!timeout || std::chrono::steady_clock::now() >= deadline) return {0, 0};
  }
}

ReceiveResult ReceiveFailure(uint32_t error) {
  ReceiveResult result;
  result.length = -1;
  result.error = error;
  return result;
}

// One recvfrom into result; the Winsock number when it failed, 0 when a
// datagram came. A buffer smaller than the largest datagram is backed by
// one that is not, as Winsock cuts a datagram without telling its length.
uint32_t ReceiveOnce(SOCKET socket, void *buffer, size_t size, ReceiveResult &result) {
  sockaddr_storage from{};
  int fromLength = sizeof(from);
  std::vector<char> whole;
  char *target = static_cast<char *>(buffer);
  size_t room = size;
  if (size < kMaxDatagram) {
    whole.resize(kMaxDatagram);
    target = whole.data();
    room = whole.size();
  }
  const int got = recvfrom(socket, target, static_cast<int>(std::min<size_t>(room, INT_MAX)), 0,
                           reinterpret_cast<sockaddr *>(&from), &fromLength);
  if (got == SOCKET_ERROR) return LastSocketError();
  result.length = got;
  result.truncated = static_cast<size_t>(got) > size;
  if (target != buffer && size > 0) std::memcpy(buffer, target, std::min<size_t>(got, size));
  result.senderLength = std::min<size_t>(static_cast<size_t>(fromLength), sizeof(result.sender));
  std::memcpy(result.sender, &from, result.senderLength);
  return 0;
}

}  // namespace

uint32_t EnsureWinsock() {
  static const uint32_t started = [] {
    WSADATA data{};
    return static_cast<uint32_t>(WSAStartup(MAKEWORD(2, 2), &data));
  }();
  return started;
}

// The shared field offsets of socket addresses.
static_assert(sizeof(ADDRESS_FAMILY) == 2);
static_assert(offsetof(sockaddr_in, sin_port) == kSockAddrPortOffset &&
              offsetof(sockaddr_in6, sin6_port) == kSockAddrPortOffset);
static_assert(offsetof(sockaddr_in, sin_addr) == kSockAddrIPv4Offset);
static_assert(offsetof(sockaddr_in6, sin6_addr) == kSockAddrIPv6Offset);
static_assert(offsetof(sockaddr_in6, sin6_scope_id) == kSockAddrIPv6ScopeOffset &&
              sizeof(sockaddr_in6::sin6_scope_id) == 4);

uint32_t Socket::Open(int family, int type, int protocol) {
  Close();
  if (const uint32_t error = EnsureWinsock(); error != 0) return error;
  // Not inherited by child processes, as SOCK_CLOEXEC on Linux.
  const SOCKET s =
      WSASocketW(family, type & ~kSockNonBlock, protocol, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
  if (s == INVALID_SOCKET) return LastSocketError();
  m_hFd.Reset(static_cast<NativeHandle>(s), NativeHandleKind::Socket);
  if (type & kSockNonBlock) {
    u_long on = 1;
    if (ioctlsocket(s, FIONBIO, &on) != 0) {
      const uint32_t error = LastSocketError();
      Close();
      return error;
    }
  }
  return 0;
}

void Socket::Close() {
  m_hFd.Reset();
  m_receiveTimeout = std::chrono::microseconds{0};
}

uint32_t Socket::Bind(const sockaddr *addr, size_t length) {
  if (!m_hFd.IsValid()) return kWsaEnotsock;
  if (!addr) return kWsaEfault;
  return bind(SocketAccess::Handle(*this), addr, static_cast<int>(length)) == 0 ? 0 : LastSocketError();
}

uint32_t Socket::Connect(const sockaddr *addr, size_t length) {
  if (!m_hFd.IsValid()) return kWsaEnotsock;
  if (!addr) return kWsaEfault;
  return connect(SocketAccess::Handle(*this), addr, static_cast<int>(length)) == 0 ? 0 : LastSocketError();
}

uint32_t Socket::ShutdownSend() {
  if (!m_hFd.IsValid()) return kWsaEnotsock;
  return shutdown(SocketAccess::Handle(*this), SD_SEND) == 0 ? 0 : LastSocketError();
}

uint32_t Socket::Listen(int backlog) {
  if (!m_hFd.IsValid()) return kWsaEnotsock;
  return listen(SocketAccess::Handle(*this), backlog) == 0 ? 0 : LastSocketError();
}

uint32_t Socket::SetOption(int level, int option, const void *value, size_t length) {
  if (!m_hFd.IsValid()) return kWsaEnotsock;
  if (setsockopt(SocketAccess::Handle(*this), level, option, static_cast<const char *>(value),
                 static_cast<int>(length)) != 0)
    return LastSocketError();
  // A receive time-out of the caller's own: RecvFrom keeps it, and
  // RecvFromWithin sets its own over it.
  if (level == SOL_SOCKET && option == SO_RCVTIMEO) m_receiveTimeout = kForeignReceiveTimeout;
  return 0;
}

uint32_t Socket::Ioctl(unsigned long command, unsigned long *argument) {
  if (!m_hFd.IsValid()) return kWsaEnotsock;
  if (!argument) return kWsaEfault;
  u_long value = static_cast<u_long>(*argument);
  if (ioctlsocket(SocketAccess::Handle(*this), static_cast<long>(command), &value) != 0)
    return LastSocketError();
  *argument = value;
  return 0;
}

SocketResult Socket::SendTo(const void *data, size_t length, int flags, const sockaddr *addr,
                            size_t addrLength) {
  if (!m_hFd.IsValid()) return {-1, kWsaEnotsock};
  const int sent =
      sendto(SocketAccess::Handle(*this), static_cast<const char *>(data),
             static_cast<int>(std::min<size_t>(length, INT_MAX)), flags, addr, static_cast<int>(addrLength));
  if (sent == SOCKET_ERROR) return {-1, LastSocketError()};
  return {sent, 0};
}

SocketResult Socket::Send(const void *data, size_t length, int flags) {
  if (!m_hFd.IsValid()) return {-1, kWsaEnotsock};
  const int sent = send(SocketAccess::Handle(*this), static_cast<const char *>(data),
                        static_cast<int>(std::min<size_t>(length, INT_MAX)), flags);
  if (sent == SOCKET_ERROR) return {-1, LastSocketError()};
  return {sent, 0};
}

SocketResult Socket::Recv(void *buffer, size_t size, int flags) {
  if (!m_hFd.IsValid()) return {-1, kWsaEnotsock};
  const int got = recv(SocketAccess::Handle(*this), static_cast<char *>(buffer),
                       static_cast<int>(std::min<size_t>(size, INT_MAX)), flags);
  if (got == SOCKET_ERROR) return {-1, LastSocketError()};
  return {got, 0};
}

ReceiveResult Socket::RecvFrom(void *buffer, size_t size) {
  if (!m_hFd.IsValid()) return ReceiveFailure(kWsaEnotsock);
  // A time-out left by RecvFromWithin must not end this wait.
  if (m_receiveTimeout.count() > 0) {
    const uint32_t error = SetReceiveTimeout(std::chrono::microseconds{0});
    if (error != 0) return ReceiveFailure(error);
  }
  ReceiveResult result;
  if (const uint32_t error = ReceiveOnce(SocketAccess::Handle(*this), buffer, size, result); error != 0)
    return ReceiveFailure(error);
  return result;
}

// Winsock's receive time-out is whole milliseconds and a non-blocking
// socket ignores it, so the wait is WSAPoll's and the read follows it.
ReceiveResult Socket::RecvFromWithin(void *buffer, size_t size, WaitTimeout timeout, bool &timedOut) {
  timedOut = false;
  if (!m_hFd.IsValid()) return ReceiveFailure(kWsaEnotsock);
  const WaitTimeout wait =
      timeout ? WaitTimeout(std::max(*timeout, std::chrono::microseconds{0})) : WaitTimeout(std::nullopt);
  const SocketResult ready = WaitFor(SocketAccess::Handle(*this), POLLRDNORM, wait);
  if (!ready.Ok()) return ReceiveFailure(ready.error);
  if (ready.value == 0) {
    timedOut = true;
    return ReceiveResult{};
  }
  return RecvFrom(buffer, size);
}

uint32_t Socket::SetReceiveTimeout(std::chrono::microseconds timeout) {
  if (timeout == m_receiveTimeout) return 0;
  const DWORD ms = static_cast<DWORD>(std::chrono::ceil<std::chrono::milliseconds>(timeout).count());
  if (setsockopt(SocketAccess::Handle(*this), SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char *>(&ms),
                 sizeof(ms)) != 0)
    return LastSocketError();
  m_receiveTimeout = timeout;
  return 0;
}

SocketResult Socket::WaitReadable(WaitTimeout timeout) {
  return WaitFor(SocketAccess::Handle(*this), POLLRDNORM, timeout);
}

SocketResult Socket::WaitWritable(WaitTimeout timeout) {
  return WaitFor(SocketAccess::Handle(*this), POLLWRNORM, timeout);
}

uint32_t Socket::LocalAddress(uint8_t (&addr)[kSockAddrStorageSize], size_t &length) const {
  if (!m_hFd.IsValid()) return kWsaEnotsock;
  sockaddr_storage local{};
  int localLength = sizeof(local);
  if (getsockname(SocketAccess::Handle(*this), reinterpret_cast<sockaddr *>(&local), &localLength) != 0)
    return LastSocketError();
  length = std::min<size_t>(static_cast<size_t>(localLength), sizeof(addr));
  std::memset(addr, 0, sizeof(addr));
  std::memcpy(addr, &local, length);
  return 0;
}

namespace {

// select's three sets as WSAPoll's events, in SelectInterest's order:
// WSAPoll reports out-of-band data as POLLRDBAND, its stand-in for
// select's exception set.
constexpr short kInterestEvents[] = {POLLRDNORM, POLLWRNORM, POLLRDBAND};

}  // namespace

uint32_t PollSelectEntries(std::vector<SelectEntry> &entries, WaitTimeout timeout) {
  std::vector<WSAPOLLFD> polled;
  polled.reserve(entries.size());
  for (const SelectEntry &entry : entries) {
    if (entry.handle < 0 || static_cast<SOCKET>(entry.handle) == INVALID_SOCKET) return kWsaEnotsock;
    polled.push_back(
        {static_cast<SOCKET>(entry.handle), kInterestEvents[static_cast<size_t>(entry.eInterest)], 0});
  }
  if (polled.empty()) {
    // WSAPoll refuses an empty set; select's answer is a plain wait.
    if (timeout) Sleep(static_cast<DWORD>(std::chrono::ceil<std::chrono::milliseconds>(*timeout).count()));
    return 0;
  }
  const auto deadline =
      std::chrono::steady_clock::now() + (timeout ? *timeout : std::chrono::microseconds{0});
  const int ready =
      WSAPoll(polled.data(), static_cast<ULONG>(polled.size()), WaitMilliseconds(timeout, deadline));
  if (ready < 0) return LastSocketError();
  for (size_t i = 0; i < entries.size(); ++i) {
    const short seen = polled[i].revents;
    entries[i].bSeen = (seen & polled[i].events) != 0;
    entries[i].bErrorOrHangUp = (seen & (POLLERR | POLLHUP)) != 0;
    entries[i].bInvalid = (seen & POLLNVAL) != 0;
  }
  return 0;
}

bool HostSupportsIPv6() {
  Socket probe;
  return probe.Open(AF_INET6, SOCK_STREAM, IPPROTO_TCP) == 0;
}

}  // namespace platform
