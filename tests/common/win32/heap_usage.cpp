// HeapBytesInUse over the C runtime's heap walk.
#include "common/heap_usage.h"

#include <malloc.h>

namespace test_support {

size_t HeapBytesInUse() {
  size_t used = 0;
  _HEAPINFO entry{};
  while (_heapwalk(&entry) == _HEAPOK) {
    if (entry._useflag == _USEDENTRY) used += entry._size;
  }
  return used;
}

}  // namespace test_support
