// The Windows backend's list separator, as in PATH.
#include "common/path_list.h"

namespace test_support {

char PathListSeparator() {
  return ';';
}

}  // namespace test_support
