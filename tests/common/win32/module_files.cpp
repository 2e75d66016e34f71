// Windows's module names and paths: NAME.dll, '\', a drive letter first.
#include "common/module_files.h"

namespace test_support {

std::u16string SharedLibraryFileName(const std::u16string &name) {
  return name + u".dll";
}

char16_t SystemPathSeparator() {
  return u'\\';
}

bool IsAbsoluteSystemPath(const std::u16string &path) {
  return path.size() >= 3 && ((path[0] >= u'A' && path[0] <= u'Z') || (path[0] >= u'a' && path[0] <= u'z')) &&
         path[1] == u':' && path[2] == u'\\';
}

}  // namespace test_support
