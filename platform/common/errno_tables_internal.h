// Each backend's errno tables: the errno values its system calls and C
// runtime set, and the Winsock (sockets) or Windows (files) number each is
// reported as. The look-ups over them are platform/common's.
#pragma once

#include <cstdint>
#include <span>

namespace platform {

struct ErrnoEntry {
  int err;
  uint32_t code;
};

std::span<const ErrnoEntry> SocketErrnoTable();
std::span<const ErrnoEntry> FileErrnoTable();

}  // namespace platform
