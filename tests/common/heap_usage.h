// HeapBytesInUse: the bytes the C library's allocator has handed out and
// not had back, for tests that must tell whether an object was freed by
// code they do not own. Sanitizer builds replace the allocator and report
// 0 here (their own leak check covers them).
#pragma once

#include <cstddef>

namespace test_support {

size_t HeapBytesInUse();

}  // namespace test_support
