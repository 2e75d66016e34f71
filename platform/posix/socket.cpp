// BSD sockets behind platform::Socket, the socket-address field accessors
// and the IPv6 capability check.
#include <platform/socket.h>

#include <platform/errno_map.h>

#include "../common/select_handles_internal.h"
#include "../common/wait_milliseconds_internal.h"
#include "socket_access.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>

namespace platform {

// Wraps a BSD socket descriptor so that callers get Winsock error codes, and reads and writes
// socket-address fields in raw byte buffers. Calls that can block are retried when a signal
// interrupts them, against a fixed deadline where the wait is limited. The descriptor and the
// remembered receive time-out belong together: Close resets both, a move hands both on, and the
// datagram reads compare with the remembered value to spare a setsockopt. The asserts here let the
// public constants go to the system calls untranslated.
static_assert(kAfUnspec == AF_UNSPEC && kAfInet == AF_INET && kAfInet6 == AF_INET6);
static_assert(kSockStream == SOCK_STREAM && kSockDgram == SOCK_DGRAM && kSockNonBlock == SOCK_NONBLOCK);
static_assert(kIpprotoTcp == IPPROTO_TCP && kIpprotoUdp == IPPROTO_UDP);
static_assert(kSolSocket == SOL_SOCKET && kSoReuseAddr == SO_REUSEADDR && kSoBroadcast == SO_BROADCAST);
static_assert(kSoSndBuf == SO_SNDBUF && kSoRcvBuf == SO_RCVBUF);
static_assert(kFionread == FIONREAD);
static_assert(kSockAddrInSize == sizeof(sockaddr_in) && kSockAddrIn6Size == sizeof(sockaddr_in6));
static_assert(kSockAddrStorageSize >= sizeof(sockaddr_in6));
// The port sits at the same offset in both families, so SockAddrPort and SetSockAddrPort work
// without looking at the family.
static_assert(offsetof(sockaddr_in, sin_port) == offsetof(sockaddr_in6, sin6_port));

namespace {

uint32_t LastSocketError(int fd) {
  // Saved first, because the getsockopt below may overwrite errno.
  const int err = errno;
  // Only a refused connection reads differently for streams and datagrams;
  // the frequent failures (nothing waiting on a non-blocking socket) need
  // no look at the socket's type.
  if (err != ECONNREFUSED) return WinsockErrorFromErrno(err, SocketKind::Datagram);
  // Stays in force when fd is negative or getsockopt fails, so an unknown socket is treated as a
  // datagram one.
  int type = SOCK_DGRAM;
  socklen_t length = sizeof(type);
  if (fd >= 0) getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length);
  return WinsockErrorFromErrno(err, type == SOCK_STREAM ? SocketKind::Stream : SocketKind::Datagram);
}

// poll() with a deadline that survives EINTR. value 1 ready, 0 time-out.
SocketResult WaitFor(int fd, short events, WaitTimeout timeout) {
  if (fd < 0) return {0, kWsaEnotsock};
  if (timeout && timeout->count() == 0) {
    // A look without waiting (the drain before every exchange): no
    // deadline, no clock.
    for (;;) {
      pollfd entry{fd, events, 0};
      const int ready = poll(&entry, 1, 0);
      if (ready > 0) {
        if (entry.revents & POLLNVAL) return {-1, kWsaEnotsock};
        return {1, 0};
      }
      if (ready == 0) return {0, 0};
      if (errno != EINTR) return {-1, LastSocketError(fd)};
    }
  }
  using Clock = std::chrono::steady_clock;
  const auto deadline = timeout ? Clock::now() + *timeout : Clock::time_point::max();
  for (;;) {
    pollfd entry{fd, events, 0};
    const int ready = poll(&entry, 1, WaitMilliseconds(timeout, deadline));
    if (ready > 0) {
      if (entry.revents & POLLNVAL) return {-1, kWsaEnotsock};
      return {1, 0};
    }
    if (ready == 0) {
      if (!timeout || Clock::now() >= deadline) return {0, 0};
      continue;
    }
    if (errno != EINTR) return {-1, LastSocketError(fd)};
  }
}

}  // namespace

// The shared field offsets of socket addresses.
static_assert(sizeof(sa_family_t) == 2);
static_assert(offsetof(sockaddr_in, sin_port) == kSockAddrPortOffset &&
              offsetof(sockaddr_in6, sin6_port) == kSockAddrPortOffset);
static_assert(offsetof(sockaddr_in, sin_addr) == kSockAddrIPv4Offset);
static_assert(offsetof(sockaddr_in6, sin6_addr) == kSockAddrIPv6Offset);
static_assert(offsetof(sockaddr_in6, sin6_scope_id) == kSockAddrIPv6ScopeOffset &&
              sizeof(sockaddr_in6::sin6_scope_id) == 4);

uint32_t Socket::Open(int family, int type, int protocol) {
  Close();
  const int fd = socket(family, type | SOCK_CLOEXEC, protocol);
  if (fd < 0)
    return WinsockErrorFromErrno(
        errno, (type & ~SOCK_NONBLOCK) == SOCK_STREAM ? SocketKind::Stream : SocketKind::Datagram);
  m_hFd.Reset(fd);
  return 0;
}

void Socket::Close() {
  m_hFd.Reset();
  m_receiveTimeout = std::chrono::microseconds{0};
}

uint32_t Socket::Bind(const sockaddr *addr, size_t length) {
  if (!m_hFd.IsValid()) return kWsaEnotsock;
  if (!addr) return kWsaEfault;
  return bind(m_hFd.Get(), addr, static_cast<socklen_t>(length)) == 0 ? 0 : LastSocketError(m_hFd.Get());
}

uint32_t Socket::Connect(const sockaddr *addr, size_t length) {
  if (!m_hFd.IsValid()) return kWsaEnotsock;
  if (!addr) return kWsaEfault;
  for (;;) {
    if (connect(m_hFd.Get(), addr, static_cast<socklen_t>(length)) == 0) return 0;
    if (errno != EINTR) return LastSocketError(m_hFd.Get());
  }
}

uint32_t Socket::ShutdownSend() {
  if (!m_hFd.IsValid()) return kWsaEnotsock;
  return shutdown(m_hFd.Get(), SHUT_WR) == 0 ? 0 : LastSocketError(m_hFd.Get());
}

uint32_t Socket::Listen(int backlog) {
  if (!m_hFd.IsValid()) return kWsaEnotsock;
  return listen(m_hFd.Get(), backlog) == 0 ? 0 : LastSocketError(m_hFd.Get());
}

uint32_t Socket::SetOption(int level, int option, const void *value, size_t length) {
  if (!m_hFd.IsValid()) return kWsaEnotsock;
  if (setsockopt(m_hFd.Get(), level, option, value, static_cast<socklen_t>(length)) != 0)
    return LastSocketError(m_hFd.Get());
  // A receive time-out of the caller's own: RecvFrom keeps it, and
  // RecvFromWithin sets its own over it.
  if (level == SOL_SOCKET && option == SO_RCVTIMEO) m_receiveTimeout = kForeignReceiveTimeout;
  return 0;
}

uint32_t Socket::Ioctl(unsigned long command, unsigned long *argument) {
  if (!m_hFd.IsValid()) return kWsaEnotsock;
  if (!argument) return kWsaEfault;
  // Winsock's argument is a u_long; the kernel's is an int.
  int value = static_cast<int>(*argument);
  if (ioctl(m_hFd.Get(), command, &value) != 0) return LastSocketError(m_hFd.Get());
  *argument = static_cast<unsigned long>(static_cast<unsigned>(value));
  return 0;
}

SocketResult Socket::SendTo(const void *data, size_t length, int flags, const sockaddr *addr,
                            size_t addrLength) {
  if (!m_hFd.IsValid()) return {-1, kWsaEnotsock};
  for (;;) {
    const ssize_t sent =
        sendto(m_hFd.Get(), data, length, flags | MSG_NOSIGNAL, addr, static_cast<socklen_t>(addrLength));
    if (sent >= 0) return {sent, 0};
    if (errno != EINTR) return {-1, LastSocketError(m_hFd.Get())};
  }
}

SocketResult Socket::Send(const void *data, size_t length, int flags) {
  if (!m_hFd.IsValid()) return {-1, kWsaEnotsock};
  for (;;) {
    const ssize_t sent = send(m_hFd.Get(), data, length, flags | MSG_NOSIGNAL);
    if (sent >= 0) return {sent, 0};
    if (errno != EINTR) return {-1, LastSocketError(m_hFd.Get())};
  }
}

SocketResult Socket::Recv(void *buffer, size_t size, int flags) {
  if (!m_hFd.IsValid()) return {-1, kWsaEnotsock};
  for (;;) {
    const ssize_t got = recv(m_hFd.Get(), buffer, size, flags);
    if (got >= 0) return {got, 0};
    if (errno != EINTR) return {-1, LastSocketError(m_hFd.Get())};
  }
}

namespace {

// One recvfrom into result: false with errno set when it failed.
bool ReceiveOnce(int fd, void *buffer, size_t size, ReceiveResult &result) {
  sockaddr_storage from;
  socklen_t fromLength = sizeof(from);
  // MSG_TRUNC makes the kernel answer the datagram's real length, so an
  // oversized datagram is seen instead of silently cut.
  const ssize_t got = recvfrom(fd, buffer, size, MSG_TRUNC, reinterpret_cast<sockaddr *>(&from), &fromLength);
  if (got < 0) return false;
  result.length = got;
  // A 1500-byte datagram read into 1024 bytes gives length 1500 and truncated true, with only 1024
  // bytes stored. Check truncated before using length as a count of valid bytes.
  result.truncated = static_cast<size_t>(got) > size;
  // The kernel may report an address longer than the space it was given, so the copy is bounded by
  // the sender array.
  result.senderLength = std::min<size_t>(fromLength, sizeof(result.sender));
  std::memcpy(result.sender, &from, result.senderLength);
  return true;
}

ReceiveResult ReceiveFailure(uint32_t error) {
  ReceiveResult result;
  result.length = -1;
  result.error = error;
  return result;
}

// A failed fcntl counts as blocking.
bool IsNonBlocking(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  return flags >= 0 && (flags & O_NONBLOCK) != 0;
}

}  // namespace

ReceiveResult Socket::RecvFrom(void *buffer, size_t size) {
  if (!m_hFd.IsValid()) return ReceiveFailure(kWsaEnotsock);
  // A time-out left by RecvFromWithin must not end this wait.
  if (m_receiveTimeout.count() > 0) {
    const uint32_t error = SetReceiveTimeout(std::chrono::microseconds{0});
    if (error != 0) return ReceiveFailure(error);
  }
  ReceiveResult result;
  while (!ReceiveOnce(m_hFd.Get(), buffer, size, result)) {
    if (errno != EINTR) return ReceiveFailure(LastSocketError(m_hFd.Get()));
  }
  return result;
}

ReceiveResult Socket::RecvFromWithin(void *buffer, size_t size, WaitTimeout timeout, bool &timedOut) {
  timedOut = false;
  if (!m_hFd.IsValid()) return ReceiveFailure(kWsaEnotsock);
  // No time-out, or a zero or negative one (a look without waiting): the
  // wait, then the read.
  if (!timeout || timeout->count() <= 0) {
    const SocketResult ready =
        WaitFor(m_hFd.Get(), POLLIN, timeout ? WaitTimeout(std::chrono::microseconds{0}) : std::nullopt);
    if (!ready.Ok()) return ReceiveFailure(ready.error);
    if (ready.value == 0) {
      timedOut = true;
      return ReceiveResult{};
    }
    return RecvFrom(buffer, size);
  }
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + *timeout;
  std::chrono::microseconds left = *timeout;
  ReceiveResult result;
  for (;;) {
    const uint32_t error = SetReceiveTimeout(left);
    if (error != 0) return ReceiveFailure(error);
    if (ReceiveOnce(m_hFd.Get(), buffer, size, result)) return result;
    const int err = errno;
    if (err != EINTR && err != EAGAIN && err != EWOULDBLOCK)
      return ReceiveFailure(LastSocketError(m_hFd.Get()));
    left = std::chrono::ceil<std::chrono::microseconds>(deadline - Clock::now());
    if (left.count() <= 0) {
      timedOut = true;
      return ReceiveResult{};
    }
    if (err != EINTR && IsNonBlocking(m_hFd.Get())) {
      // The kernel does not wait on a non-blocking socket: wait here.
      const SocketResult ready = WaitFor(m_hFd.Get(), POLLIN, left);
      if (!ready.Ok()) return ReceiveFailure(ready.error);
      if (ready.value == 0) {
        timedOut = true;
        return ReceiveResult{};
      }
    } else if (err != EINTR) {
      // A blocking socket's wait ended before the deadline by the
      // clock: the kernel's time-out is counted in ticks. Done.
      timedOut = true;
      return ReceiveResult{};
    }
  }
}

uint32_t Socket::SetReceiveTimeout(std::chrono::microseconds timeout) {
  if (timeout == m_receiveTimeout) return 0;
  timeval value{};
  value.tv_sec = static_cast<time_t>(timeout.count() / 1000000);
  value.tv_usec = static_cast<suseconds_t>(timeout.count() % 1000000);
  if (setsockopt(m_hFd.Get(), SOL_SOCKET, SO_RCVTIMEO, &value, sizeof(value)) != 0)
    return LastSocketError(m_hFd.Get());
  m_receiveTimeout = timeout;
  return 0;
}

SocketResult Socket::WaitReadable(WaitTimeout timeout) {
  return WaitFor(m_hFd.Get(), POLLIN, timeout);
}

SocketResult Socket::WaitWritable(WaitTimeout timeout) {
  return WaitFor(m_hFd.Get(), POLLOUT, timeout);
}

uint32_t Socket::LocalAddress(uint8_t (&addr)[kSockAddrStorageSize], size_t &length) const {
  if (!m_hFd.IsValid()) return kWsaEnotsock;
  sockaddr_storage local{};
  socklen_t localLength = sizeof(local);
  if (getsockname(m_hFd.Get(), reinterpret_cast<sockaddr *>(&local), &localLength) != 0)
    return LastSocketError(m_hFd.Get());
  length = std::min<size_t>(localLength, sizeof(addr));
  std::memset(addr, 0, sizeof(addr));
  std::memcpy(addr, &local, length);
  return 0;
}

namespace {

// select's three sets as poll's events, in SelectInterest's order.
constexpr short kInterestEvents[] = {POLLIN, POLLOUT, POLLPRI};

}  // namespace

uint32_t PollSelectEntries(std::vector<SelectEntry> &entries, WaitTimeout timeout) {
  std::vector<pollfd> polled;
  polled.reserve(entries.size());
  for (const SelectEntry &entry : entries) {
    if (entry.handle < 0 || entry.handle > std::numeric_limits<int>::max()) return kWsaEnotsock;
    polled.push_back(
        {static_cast<int>(entry.handle), kInterestEvents[static_cast<size_t>(entry.eInterest)], 0});
  }
  using Clock = std::chrono::steady_clock;
  const auto deadline = timeout ? Clock::now() + *timeout : Clock::time_point::max();
  for (;;) {
    const int ready = poll(polled.data(), polled.size(), WaitMilliseconds(timeout, deadline));
    if (ready > 0) break;
    if (ready == 0 && (!timeout || Clock::now() >= deadline)) break;
    if (ready < 0 && errno != EINTR) return WinsockErrorFromErrno(errno);
  }
  for (size_t i = 0; i < entries.size(); ++i) {
    const short seen = polled[i].revents;
    entries[i].bSeen = (seen & polled[i].events) != 0;
    entries[i].bErrorOrHangUp = (seen & (POLLERR | POLLHUP)) != 0;
    entries[i].bInvalid = (seen & POLLNVAL) != 0;
  }
  return 0;
}

// Tests only that an IPv6 socket can be created, not that any network is reachable. The probe
// closes itself on return.
bool HostSupportsIPv6() {
  Socket probe;
  return probe.Open(AF_INET6, SOCK_STREAM, IPPROTO_TCP) == 0;
}

}  // namespace platform
