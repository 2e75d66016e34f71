// The process id through GetCurrentProcessId.
#include "common/process_id.h"

#include <windows.h>

namespace test_support {

unsigned ProcessId() {
  return static_cast<unsigned>(GetCurrentProcessId());
}

}  // namespace test_support
