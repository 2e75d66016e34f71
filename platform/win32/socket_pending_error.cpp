// The pending failure of a socket on Windows: getsockopt(SO_ERROR), which
// holds the Winsock number itself.
#include <platform/socket_pending_error.h>

#include <platform/errno_map.h>

#include <winsock2.h>

#include "socket_access.h"

namespace platform {

uint32_t PendingSocketError(const Socket &socket) {
  const SOCKET handle = SocketAccess::Handle(socket);
  if (handle == INVALID_SOCKET) return kWsaEnotsock;
  int pending = 0;
  int length = sizeof pending;
  if (getsockopt(handle, SOL_SOCKET, SO_ERROR, reinterpret_cast<char *>(&pending), &length) != 0)
    return static_cast<uint32_t>(WSAGetLastError());
  return static_cast<uint32_t>(pending);
}

}  // namespace platform
