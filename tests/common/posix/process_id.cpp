// The process id through getpid.
#include "common/process_id.h"

#include <unistd.h>

namespace test_support {

unsigned ProcessId() {
  return static_cast<unsigned>(getpid());
}

}  // namespace test_support
