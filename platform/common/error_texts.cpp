// The one table of error texts.
#include "error_texts_internal.h"

#include <platform/errno_map.h>

namespace platform {

namespace {

struct TextEntry {
  uint32_t code;
  const char *text;
};

// The texts the error store gives for the numbers above.
constexpr TextEntry kTexts[] = {
    {kErrorSuccess, "The operation completed successfully."},
    {kErrorFileNotFound, "The system cannot find the file specified."},
    {kErrorAccessDenied, "Access is denied."},
    {kErrorInvalidHandle, "The handle is invalid."},
    {kErrorNotEnoughMemory, "Not enough memory resources are available to process this command."},
    {kErrorInvalidParameter, "The parameter is incorrect."},
    {kErrorInsufficientBuffer, "The data area passed to a system call is too small."},
    {kWaitTimeout, "The wait operation timed out."},
    {kErrorIoPending, "Overlapped I/O operation is in progress."},
    {kErrorDeviceNotConnected, "The device is not connected."},
    {kErrorCancelled, "The operation was canceled by the user."},
    {kErrorTimeout, "This operation returned because the timeout period expired."},
    {kWsaEintr, "A blocking operation was interrupted."},
    {kWsaEbadf, "The file handle supplied is not valid."},
    {kWsaEacces, "An attempt was made to access a socket in a way forbidden by its access permissions."},
    {kWsaEfault,
     "The system detected an invalid pointer address in attempting to use a pointer argument in a call."},
    {kWsaEinval, "An invalid argument was supplied."},
    {kWsaEmfile, "Too many open sockets."},
    {kWsaEwouldblock, "A non-blocking socket operation could not be completed immediately."},
    {kWsaEinprogress, "A blocking operation is currently executing."},
    {kWsaEalready,
     "An operation was attempted on a non-blocking socket that already had an operation in progress."},
    {kWsaEnotsock, "An operation was attempted on something that is not a socket."},
    {kWsaEdestaddrreq, "A required address was omitted from an operation on a socket."},
    {kWsaEmsgsize,
     "A message sent on a datagram socket was larger than the internal message buffer or some other network "
     "limit, or the buffer used to receive a datagram into was smaller than the datagram itself."},
    {kWsaEprototype,
     "A protocol was specified in the socket function call that does not support the semantics of the socket "
     "type requested."},
    {kWsaEnoprotoopt,
     "An unknown, invalid, or unsupported option or level was specified in a getsockopt or setsockopt call."},
    {kWsaEprotonosupport,
     "The requested protocol has not been configured into the system, or no implementation for it exists."},
    {kWsaEsocktnosupport, "The support for the specified socket type does not exist in this address family."},
    {kWsaEopnotsupp, "The attempted operation is not supported for the type of object referenced."},
    {kWsaEpfnosupport,
     "The protocol family has not been configured into the system or no implementation for it exists."},
    {kWsaEafnosupport, "An address incompatible with the requested protocol was used."},
    {kWsaEaddrinuse,
     "Only one usage of each socket address (protocol/network address/port) is normally permitted."},
    {kWsaEaddrnotavail, "The requested address is not valid in its context."},
    {kWsaEnetdown, "A socket operation encountered a dead network."},
    {kWsaEnetunreach, "A socket operation was attempted to an unreachable network."},
    {kWsaEnetreset,
     "The connection has been broken due to keep-alive activity detecting a failure while the operation was "
     "in progress."},
    {kWsaEconnaborted, "An established connection was aborted by the software in your host machine."},
    {kWsaEconnreset, "An existing connection was forcibly closed by the remote host."},
    {kWsaEnobufs,
     "An operation on a socket could not be performed because the system lacked sufficient buffer space or "
     "because a queue was full."},
    {kWsaEisconn, "A connect request was made on an already connected socket."},
    {kWsaEnotconn, "A request to send or receive data was disallowed because the socket is not connected."},
    {kWsaEshutdown,
     "A request to send or receive data was disallowed because the socket had already been shut down in that "
     "direction with a previous shutdown call."},
    {kWsaEtimedout,
     "A connection attempt failed because the connected party did not properly respond after a period of "
     "time, or established connection failed because connected host has failed to respond."},
    {kWsaEconnrefused, "No connection could be made because the target machine actively refused it."},
    {kWsaEhostdown, "A socket operation failed because the destination host was down."},
    {kWsaEhostunreach, "A socket operation was attempted to an unreachable host."},
    {kWsaNotInitialised, "Either the application has not called WSAStartup, or WSAStartup failed."},
    {kWsaHostNotFound, "No such host is known."},
    {kWsaTryAgain,
     "This is usually a temporary error during hostname resolution and means that the local server did not "
     "receive a response from an authoritative server."},
    {kWsaNoRecovery, "A non-recoverable error occurred during a database lookup."},
    {kWsaNoData, "The requested name is valid, but no data of the requested type was found."},
};

}  // namespace

std::string KnownSystemMessageText(uint32_t code) {
  for (const auto &t : kTexts) {
    if (t.code == code) return t.text;
  }
  return std::string();
}

}  // namespace platform
