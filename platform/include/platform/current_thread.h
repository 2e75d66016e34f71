// The calling thread's system-wide id, the key of per-thread records.
#pragma once

#include <platform/export.h>

#include <cstdint>

namespace platform {

// The kernel's id of the calling thread (unique among live threads).
V2PLATFORM_API uint32_t CurrentThreadId();

}  // namespace platform
