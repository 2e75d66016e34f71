// Environment variables as UTF-8, read through the wide-character API so
// that non-ASCII values arrive whole.
#pragma once

#include <string>

namespace platform::win32 {

// The value of name, or empty when it is unset or empty.
std::string EnvironmentValue(const char *name);

}  // namespace platform::win32
