// What the command-line program may ask about its console without
// calling the operating system itself.
#pragma once

#include <v2util/export.h>

// Whether the process's standard error is a terminal (so that a progress
// line drawn with carriage returns makes sense there).
V2UTIL_API bool IsStandardErrorTerminal();
