// The pending failure of a socket on Linux: getsockopt(SO_ERROR), mapped to
// its Winsock number for the socket's type.
#include <platform/socket_pending_error.h>

#include <platform/errno_map.h>

#include <sys/socket.h>

#include <cerrno>

#include "socket_access.h"

namespace platform {

uint32_t PendingSocketError(const Socket &socket) {
  const int fd = SocketAccess::Fd(socket);
  if (fd < 0) return kWsaEnotsock;
  int pending = 0;
  socklen_t length = sizeof pending;
  if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &pending, &length) != 0) return WinsockErrorFromErrno(errno);
  if (pending == 0) return 0;
  int type = SOCK_DGRAM;
  length = sizeof type;
  getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length);
  return WinsockErrorFromErrno(pending, type == SOCK_STREAM ? SocketKind::Stream : SocketKind::Datagram);
}

}  // namespace platform
