// The file descriptor behind a platform::Socket, for the other parts of the
// POSIX backend that wait on sockets together with events (one poll over
// both). Not visible above the platform layer.
#pragma once

#include <platform/socket.h>

namespace platform {

class SocketAccess {
 public:
  // The socket's descriptor, or -1 when it has none. The Socket keeps
  // ownership.
  static int Fd(const Socket &socket) { return socket.m_hFd.Get(); }
};

}  // namespace platform
