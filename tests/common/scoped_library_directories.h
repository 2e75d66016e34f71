// ScopedLibraryDirectories: the places the library writes (settings file,
// user data, registry store, run directory) moved into a fresh temporary
// directory for the life of the object, for a suite or test that must
// start from empty ones.
#pragma once

#include "common/scoped_environment.h"
#include "common/temporary_directory.h"

#include <string>
#include <utility>
#include <vector>

namespace test_support {

// Each variable the library reads a location from, and the name of that
// location inside a test's root directory.
struct LibraryLocation {
  const char *variable;
  const char *leaf;
};
inline constexpr LibraryLocation kLibraryLocations[] = {
    {"V2COMS_SETTINGS", "settings.conf"},
    {"XDG_DATA_HOME", "data"},
    {"V2COMS_REGISTRY_DIR", "registry"},
    {"V2COMS_RUN_DIR", "run"},
};

class ScopedLibraryDirectories {
 public:
  // The directory is named prefix and six random characters; when it
  // cannot be made, Root() is empty and the environment is left alone.
  explicit ScopedLibraryDirectories(const std::string &prefix);

  const std::string &Root() const { return m_dir.Path(); }
  // Where V2COMS_SETTINGS points (the file is not made).
  std::string SettingsFile() const { return Root() + "/" + kLibraryLocations[0].leaf; }
  // The variables and their values, in the order of kLibraryLocations, to
  // hand to child processes.
  const std::vector<std::pair<std::string, std::string>> &Variables() const { return m_vVariables; }
  // Further changes that come undone with these.
  ScopedEnvironment &Environment() { return m_env; }

 private:
  TemporaryDirectory m_dir;
  ScopedEnvironment m_env;
  std::vector<std::pair<std::string, std::string>> m_vVariables;
};

}  // namespace test_support
