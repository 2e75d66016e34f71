// HeapBytesInUse over glibc's mallinfo2.
#include "common/heap_usage.h"

#include <malloc.h>

namespace test_support {

size_t HeapBytesInUse() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

}  // namespace test_support
