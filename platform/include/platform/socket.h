// Sockets for the library: the system's address-family and option numbers
// as named constants, accessors for the fields of a stored socket address,
// and Socket, the move-only owner of one BSD socket whose every failure is
// reported as the Winsock number the library's callers expect.
#pragma once

#include <platform/export.h>
#include <platform/native_handle.h>
#include <platform/socket_constants.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

// The system's socket address; only pointers to it cross this header.
struct sockaddr;

namespace platform {

// The system's address-family, socket-type and option numbers (kAfInet6,
// kSolSocket, kFionread …) come from the backend's socket_constants.h.

// Sizes of the two socket addresses and of the buffer that holds either
// (the same on Linux and Windows).
inline constexpr size_t kSockAddrInSize = 16;
inline constexpr size_t kSockAddrIn6Size = 28;
inline constexpr size_t kSockAddrStorageSize = 28;
// Where the fields of a socket address lie, the same on Linux and Windows.
inline constexpr size_t kSockAddrPortOffset = 2;
inline constexpr size_t kSockAddrIPv4Offset = 4;
inline constexpr size_t kSockAddrIPv6Offset = 8;
inline constexpr size_t kSockAddrIPv6ScopeOffset = 24;

// Field access on a stored socket address: addr points to at least
// kSockAddrInSize bytes (kSockAddrIn6Size for an AF_INET6 address) laid
// out as the system's sockaddr_in / sockaddr_in6.
V2PLATFORM_API int SockAddrFamily(const void *addr);
V2PLATFORM_API void SetSockAddrFamily(void *addr, int family);
// The port in host order; SetSockAddrPort takes host order too.
V2PLATFORM_API uint16_t SockAddrPort(const void *addr);
V2PLATFORM_API void SetSockAddrPort(void *addr, uint16_t port);
// The IPv4 address of an AF_INET address, in network order (first dotted
// octet in the lowest-addressed byte).
V2PLATFORM_API uint32_t SockAddrIPv4(const void *addr);
V2PLATFORM_API void SetSockAddrIPv4(void *addr, uint32_t networkOrder);
// The 16 address bytes of an AF_INET6 address.
V2PLATFORM_API const uint8_t *SockAddrIPv6Bytes(const void *addr);
// Rewrites an AF_INET address in place as AF_INET6 ::ffff:a.b.c.d with the
// same port, flow information 0 and scope 0; addr holds 28 bytes. Other
// families are left alone.
V2PLATFORM_API void MapSockAddrToIPv6(void *addr);

// An operation's outcome: a count (bytes moved, sockets ready) and the
// Winsock number of the failure, 0 when it succeeded.
struct [[nodiscard]] SocketResult {
  int64_t value = 0;
  uint32_t error = 0;
  bool Ok() const { return error == 0; }
};

// recvfrom's outcome: the datagram's full length (which may exceed the
// buffer: see truncated), and the sender's address.
struct [[nodiscard]] ReceiveResult {
  int64_t length = 0;
  bool truncated = false;
  uint32_t error = 0;
  alignas(8) uint8_t sender[kSockAddrStorageSize] = {};
  size_t senderLength = 0;
  bool Ok() const { return error == 0; }
};

// How long a wait lasts: nullopt waits for ever.
using WaitTimeout = std::optional<std::chrono::microseconds>;

class SocketAccess;

// Owner of one socket; closes it in the destructor. Move-only. Used by one
// thread at a time. Every method answers the Winsock number of a failure
// (WinsockErrorFromErrno of errno); 10038 (not a socket) when there is no
// socket.
class V2PLATFORM_API Socket {
 public:
  Socket() = default;
  ~Socket();
  Socket(Socket &&other) noexcept;
  Socket &operator=(Socket &&other) noexcept;
  Socket(const Socket &) = delete;
  Socket &operator=(const Socket &) = delete;

  // Creates the socket (close-on-exec); replaces and closes a previous one.
  // type may carry kSockNonBlock.
  [[nodiscard]] uint32_t Open(int family, int type, int protocol);
  bool IsOpen() const { return m_hFd.IsValid(); }
  void Close();

  [[nodiscard]] uint32_t Bind(const sockaddr *addr, size_t length);
  [[nodiscard]] uint32_t Connect(const sockaddr *addr, size_t length);
  [[nodiscard]] uint32_t Listen(int backlog);
  // Ends the sending direction of a connected stream (the peer reads the
  // end of the stream); receiving goes on.
  [[nodiscard]] uint32_t ShutdownSend();
  [[nodiscard]] uint32_t SetOption(int level, int option, const void *value, size_t length);
  // ioctlsocket: kFionread stores the bytes waiting in *argument; other
  // commands pass argument through as an int.
  [[nodiscard]] uint32_t Ioctl(unsigned long command, unsigned long *argument);

  // Never raises SIGPIPE. value = bytes sent.
  SocketResult SendTo(const void *data, size_t length, int flags, const sockaddr *addr, size_t addrLength);
  SocketResult Send(const void *data, size_t length, int flags);
  // value = bytes received; 0 means the peer closed the connection.
  SocketResult Recv(void *buffer, size_t size, int flags);
  // Receives one datagram into buffer; a datagram longer than size is
  // reported with truncated set and its full length (its tail is lost).
  // Blocks until one arrives (unless the socket is non-blocking).
  ReceiveResult RecvFrom(void *buffer, size_t size);
  // The same, waiting at most timeout (nullopt: for ever) for the datagram:
  // the wait and the read are one system call on a blocking socket (its
  // receive time-out, SO_RCVTIMEO, is set to timeout when it is not that
  // already, and replaces one set through SetOption). timedOut is set,
  // and nothing else, when none came in time.
  ReceiveResult RecvFromWithin(void *buffer, size_t size, WaitTimeout timeout, bool &timedOut);

  // Waits until the socket is readable (writable); value 1 when it is, 0
  // when the time-out passed. Interrupted waits resume with the time left.
  SocketResult WaitReadable(WaitTimeout timeout);
  SocketResult WaitWritable(WaitTimeout timeout);

  // The local address the socket is bound to.
  [[nodiscard]] uint32_t LocalAddress(uint8_t (&addr)[kSockAddrStorageSize], size_t &length) const;

 private:
  // Sets the kernel's receive time-out (SO_RCVTIMEO; 0 waits for ever)
  // unless it is that already.
  [[nodiscard]] uint32_t SetReceiveTimeout(std::chrono::microseconds timeout);

  friend class SocketAccess;
  UniqueNativeHandle m_hFd;
  // The receive time-out RecvFromWithin last set on m_hFd; 0: none (the
  // default); kForeignReceiveTimeout: one set through SetOption.
  static constexpr std::chrono::microseconds kForeignReceiveTimeout{-1};
  std::chrono::microseconds m_receiveTimeout{0};
};

// Socket handles as the library's callers see them (select on the caller's
// sets): readiness of several sockets at once. Each list keeps the handles
// that are ready; value = how many are ready in all, 0 on time-out.
V2PLATFORM_API SocketResult SelectHandles(std::vector<intptr_t> *readable, std::vector<intptr_t> *writable,
                                          std::vector<intptr_t> *exceptional, WaitTimeout timeout);

// True when the host can make IPv6 sockets (an AF_INET6 TCP socket can be
// created; it is closed at once).
V2PLATFORM_API bool HostSupportsIPv6();

}  // namespace platform
