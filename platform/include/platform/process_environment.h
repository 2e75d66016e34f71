// A value of the process's environment, for the variables a host program
// defines as its interface (CUPS gives a backend its device URI and its
// job's temporary directory this way).
#pragma once

#include <platform/export.h>

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The value of name; nothing when it is not set or is empty.
V2PLATFORM_API std::optional<std::string> EnvironmentValue(std::string_view name);

}  // namespace platform
