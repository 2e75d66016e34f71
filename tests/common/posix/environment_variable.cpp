// The environment through setenv and unsetenv.
#include "common/environment_variable.h"

#include <cstdlib>

namespace test_support {

void SetEnvironmentValue(const std::string &name, const std::string &value) {
  setenv(name.c_str(), value.c_str(), 1);
}

void UnsetEnvironmentValue(const std::string &name) {
  unsetenv(name.c_str());
}

}  // namespace test_support
