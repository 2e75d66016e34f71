// Windows has no FIFO in the file system: its named pipes live in their own
// namespace (\\.\pipe\), so none is made.
#include "common/fifo.h"

namespace test_support {

bool MakeFifo(const std::string &) {
  return false;
}

}  // namespace test_support
