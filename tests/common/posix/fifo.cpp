// FIFOs through mkfifo.
#include "common/fifo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace test_support {

// Wraps mkfifo, open and close; a failed open leaves -1, the value Close also restores, so
// repeated closing does nothing.
bool MakeFifo(const std::string &path) {
  return mkfifo(path.c_str(), 0600) == 0;
}

FifoReadEnd::FifoReadEnd(const std::string &path)
    : m_nFd(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)) {}

void FifoReadEnd::Close() {
  if (m_nFd >= 0) close(m_nFd);
  m_nFd = -1;
}

}  // namespace test_support
