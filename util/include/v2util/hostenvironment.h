// What a host program tells a program over the library through the
// environment: CUPS gives a backend its device URI (DEVICE_URI) and the
// job's temporary directory (TMPDIR) this way.
#pragma once

#include <v2util/export.h>

#include <optional>
#include <string>
#include <string_view>

// The value of the environment variable name; nothing when it is not set
// or is empty. Thread-safe as long as nothing changes the environment.
V2UTIL_API std::optional<std::string> HostEnvironmentValue(std::string_view name);
