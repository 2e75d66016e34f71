// What a host program tells a program over the library through the
// environment: CUPS gives a backend its device URI (DEVICE_URI) and the
// job's temporary directory (TMPDIR) this way, and hands it descriptors.
#pragma once

#include <v2util/export.h>

#include <optional>
#include <string>
#include <string_view>

// The value of the environment variable name; nothing when it is not set
// or is empty. Thread-safe as long as nothing changes the environment.
V2UTIL_API std::optional<std::string> HostEnvironmentValue(std::string_view name);

// Whether the host handed the process descriptor fd open (CUPS gives a
// backend its back channel on 3 and its side channel on 4). Ask before
// anything else is opened: a descriptor opened later may take the number.
V2UTIL_API bool HostDescriptorIsOpen(int fd);
