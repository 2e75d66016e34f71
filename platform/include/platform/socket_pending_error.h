// The failure a socket holds from an operation that ended in the
// background: a non-blocking connect that was refused, timed out or found
// no route. Each system keeps it on the socket (SO_ERROR) and reports it
// there only; a second connect does not tell it on Windows.
#pragma once

#include <platform/export.h>
#include <platform/socket.h>

#include <cstdint>

namespace platform {

// The socket's pending failure: 0 when there is none, else its Winsock
// number (10061 for a refused stream connection); 10038 when the socket
// has no descriptor, or getsockopt's own failure. Linux clears the failure
// as it is read, wine keeps it: callers read it once.
[[nodiscard]] V2PLATFORM_API uint32_t PendingSocketError(const Socket &socket);

}  // namespace platform
