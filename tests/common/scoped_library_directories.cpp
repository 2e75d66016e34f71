// ScopedLibraryDirectories: the four location variables pointed into one
// temporary directory.
#include "common/scoped_library_directories.h"

namespace test_support {

ScopedLibraryDirectories::ScopedLibraryDirectories(const std::string &prefix) : m_dir(prefix) {
  if (Root().empty()) return;
  for (const LibraryLocation &location : kLibraryLocations) {
    const std::string value = Root() + "/" + location.leaf;
    m_env.Set(location.variable, value);
    m_vVariables.emplace_back(location.variable, value);
  }
}

}  // namespace test_support
