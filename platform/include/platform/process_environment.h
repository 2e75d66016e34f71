// A value of the process's environment, for the variables a host program
// defines as its interface (CUPS gives a backend its device URI and its
// job's temporary directory this way), and the descriptors it hands
// over (CUPS: the back channel on 3, the side channel on 4).
#pragma once

#include <platform/export.h>

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The value of name; nothing when it is not set or is empty. The one
// reader of the environment: every other part of the platform layer (file
// locations, proxies, locale, the CUPS server) asks it.
V2PLATFORM_API std::optional<std::string> EnvironmentValue(std::string_view name);

// Whether the process received descriptor fd open from its parent (ask
// before opening anything: a descriptor opened later may take the number).
V2PLATFORM_API bool DescriptorIsOpen(int fd);

}  // namespace platform
