// What the command-line program may ask about its console without
// calling the operating system itself.
#pragma once

#include <v2util/export.h>

// Whether the process's standard error is a terminal (so that a progress
// line drawn with carriage returns makes sense there).
V2UTIL_API bool IsStandardErrorTerminal();
// Makes standard output carry bytes as they are (on Windows the C
// runtime's text mode would turn each LF into CR LF); false if it cannot.
V2UTIL_API bool SetStandardOutputBinary();
