// The calling thread's id, from the kernel.
#include <platform/current_thread.h>

#include <unistd.h>

namespace platform {

uint32_t CurrentThreadId() {
  thread_local const uint32_t id = static_cast<uint32_t>(gettid());
  return id;
}

}  // namespace platform
