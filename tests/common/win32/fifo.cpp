// Windows has no FIFO in the file system: its named pipes live in their own
// namespace (\\.\pipe\), so none is made or opened.
#include "common/fifo.h"

namespace test_support {

bool MakeFifo(const std::string &) {
  return false;
}

FifoReadEnd::FifoReadEnd(const std::string &) {}

void FifoReadEnd::Close() {}

}  // namespace test_support
