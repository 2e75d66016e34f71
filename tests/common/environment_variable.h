// Setting and removing one variable of the process's environment, so that
// both the C library's getenv and the platform layer's reader see it: each
// backend's tests/common/<backend>/environment_variable.cpp.
#pragma once

#include <string>

namespace test_support {

void SetEnvironmentValue(const std::string &name, const std::string &value);
void UnsetEnvironmentValue(const std::string &name);

}  // namespace test_support
