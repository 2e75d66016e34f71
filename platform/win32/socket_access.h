// The SOCKET behind a platform::Socket, for the other parts of the Windows
// backend that wait on sockets together with events. Not visible above the
// platform layer.
#pragma once

#include <platform/socket.h>

#include <winsock2.h>

namespace platform {

class SocketAccess {
 public:
  // The socket, or INVALID_SOCKET when it has none. The Socket keeps
  // ownership.
  static SOCKET Handle(const Socket &socket) { return static_cast<SOCKET>(socket.m_hFd.Get()); }
};

// Starts Winsock 2.2 for the process once, whichever thread asks first;
// 0 or the Winsock number of WSAStartup's failure. Every socket and
// resolver call comes after it.
uint32_t EnsureWinsock();

}  // namespace platform
