// Where a loaded module (shared library or program) lives on disk.
#pragma once

#include <platform/export.h>

#include <string>

namespace platform {

// The absolute path of the loaded file that holds address (any function or
// object of it); null stands for the utility library itself. Empty when the
// address belongs to no loaded file.
V2PLATFORM_API std::string ModulePathOf(const void *address);

}  // namespace platform
