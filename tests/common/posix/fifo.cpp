// FIFOs through mkfifo.
#include "common/fifo.h"

#include <sys/stat.h>

namespace test_support {

bool MakeFifo(const std::string &path) {
  return mkfifo(path.c_str(), 0600) == 0;
}

}  // namespace test_support
