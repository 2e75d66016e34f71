// UniqueFd: closing the descriptor it holds.
#include <platform/native_handle.h>

#include <unistd.h>
#include <cerrno>

namespace platform {

int UniqueFd::Reset(int fd) {
  int error = 0;
  if (m_fd >= 0 && close(m_fd) != 0) error = errno;
  m_fd = fd;
  return error;
}

}  // namespace platform
