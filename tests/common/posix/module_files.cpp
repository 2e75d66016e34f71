// Linux's module names and paths: libNAME.so, '/'.
#include "common/module_files.h"

namespace test_support {

std::u16string SharedLibraryFileName(const std::u16string &name) {
  return u"lib" + name + u".so";
}

char16_t SystemPathSeparator() {
  return u'/';
}

bool IsAbsoluteSystemPath(const std::u16string &path) {
  return !path.empty() && path[0] == u'/';
}

}  // namespace test_support
