// The errno tables of the POSIX backend (errno to Winsock and Windows
// numbers), getaddrinfo's errors, and the texts of those numbers.
#include <platform/errno_map.h>

#include "../common/errno_tables_internal.h"
#include "../common/error_texts_internal.h"

#include <netdb.h>
#include <cerrno>
#include <cstring>

namespace platform {

namespace {

// Several errno values share one Winsock number: EPERM joins EACCES, ENFILE joins EMFILE, ENOMEM
// joins ENOBUFS and EPIPE joins ESHUTDOWN. A Winsock number can therefore not be turned back into
// one certain errno. Unlike the file table, this one has no entry for 0.
constexpr ErrnoEntry kSocketErrors[] = {
    {EINTR, kWsaEintr},
    {EBADF, kWsaEbadf},
    {EACCES, kWsaEacces},
    {EPERM, kWsaEacces},
    {EFAULT, kWsaEfault},
    {EINVAL, kWsaEinval},
    {EMFILE, kWsaEmfile},
    {ENFILE, kWsaEmfile},
    {EAGAIN, kWsaEwouldblock},
    {EINPROGRESS, kWsaEinprogress},
    {EALREADY, kWsaEalready},
    {ENOTSOCK, kWsaEnotsock},
    {EDESTADDRREQ, kWsaEdestaddrreq},
    {EMSGSIZE, kWsaEmsgsize},
    {EPROTOTYPE, kWsaEprototype},
    {ENOPROTOOPT, kWsaEnoprotoopt},
    {EPROTONOSUPPORT, kWsaEprotonosupport},
    {ESOCKTNOSUPPORT, kWsaEsocktnosupport},
    {EOPNOTSUPP, kWsaEopnotsupp},
    {EPFNOSUPPORT, kWsaEpfnosupport},
    {EAFNOSUPPORT, kWsaEafnosupport},
    {EADDRINUSE, kWsaEaddrinuse},
    {EADDRNOTAVAIL, kWsaEaddrnotavail},
    {ENETDOWN, kWsaEnetdown},
    {ENETUNREACH, kWsaEnetunreach},
    {ENETRESET, kWsaEnetreset},
    {ECONNABORTED, kWsaEconnaborted},
    {ECONNRESET, kWsaEconnreset},
    {ENOBUFS, kWsaEnobufs},
    {ENOMEM, kWsaEnobufs},
    {EISCONN, kWsaEisconn},
    {ENOTCONN, kWsaEnotconn},
    {EPIPE, kWsaEshutdown},
    {ESHUTDOWN, kWsaEshutdown},
    {ETIMEDOUT, kWsaEtimedout},
    {EHOSTDOWN, kWsaEhostdown},
    {EHOSTUNREACH, kWsaEhostunreach},
};

// A path that runs through something other than a directory (ENOTDIR) counts as a missing file,
// and a read-only file system (EROFS) as denied access. EACCES, EBADF and others stand in both
// tables with different results, so the table has to be chosen by the kind of call that failed.
constexpr ErrnoEntry kFileErrors[] = {
    {0, kErrorSuccess},
    {ENOENT, kErrorFileNotFound},
    {ENOTDIR, kErrorFileNotFound},
    {EACCES, kErrorAccessDenied},
    {EPERM, kErrorAccessDenied},
    {EROFS, kErrorAccessDenied},
    {EBADF, kErrorInvalidHandle},
    {ENOMEM, kErrorNotEnoughMemory},
    {EINVAL, kErrorInvalidParameter},
    {ERANGE, kErrorInsufficientBuffer},
    {ETIMEDOUT, kErrorTimeout},
    {ENODEV, kErrorDeviceNotConnected},
    {ENXIO, kErrorDeviceNotConnected},
    {ECANCELED, kErrorCancelled},
};

}  // namespace

// The span points at an array with static storage, so it stays valid for the whole run and nothing
// is copied.
std::span<const ErrnoEntry> SocketErrnoTable() {
  return kSocketErrors;
}

std::span<const ErrnoEntry> FileErrnoTable() {
  return kFileErrors;
}

// Takes the return value of getaddrinfo, not errno. Codes without a case of their own, EAI_SYSTEM
// among them, come out as kWsaEinval.
uint32_t WinsockErrorFromGai(int gaiError) {
  switch (gaiError) {
    case 0:
      return 0;
    case EAI_AGAIN:
      return kWsaTryAgain;
    case EAI_FAIL:
      return kWsaNoRecovery;
    case EAI_NONAME:
#ifdef EAI_NODATA
    // Not every netdb.h defines EAI_NODATA, hence the guard. Where it exists, a name without
    // addresses gets the same answer as an unknown name.
    case EAI_NODATA:
#endif
      return kWsaHostNotFound;
    case EAI_FAMILY:
      return kWsaEafnosupport;
    case EAI_MEMORY:
      return kWsaEnobufs;
    case EAI_SOCKTYPE:
      return kWsaEsocktnosupport;
    default:
      return kWsaEinval;
  }
}

std::string SystemMessageText(uint32_t code) {
  return KnownSystemMessageText(code);
}

}  // namespace platform
