// The calling thread's id, from the system.
#include <platform/current_thread.h>

#include <windows.h>

namespace platform {

uint32_t CurrentThreadId() {
  return static_cast<uint32_t>(GetCurrentThreadId());
}

}  // namespace platform
