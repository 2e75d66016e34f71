// errno to the Winsock and Windows numbers, the same on every backend over
// the backend's tables (errno_tables_internal.h).
#include <platform/errno_map.h>

#include "errno_tables_internal.h"

#include <cerrno>

namespace platform {

namespace {

uint32_t LookUp(std::span<const ErrnoEntry> table, int err, uint32_t otherwise) {
  for (const ErrnoEntry &entry : table) {
    if (entry.err == err) return entry.code;
  }
  return otherwise;
}

}  // namespace

uint32_t WinsockErrorFromErrno(int err, SocketKind kind) {
  if (err == ECONNREFUSED) return kind == SocketKind::Datagram ? kWsaEconnreset : kWsaEconnrefused;
  return LookUp(SocketErrnoTable(), err, kWsaEinval);
}

uint32_t WindowsErrorFromErrno(int err) {
  return LookUp(FileErrnoTable(), err, kErrorInvalidParameter);
}

}  // namespace platform
