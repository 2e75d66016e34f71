// Local time of the machine's time zone: formatting a moment as local
// wall-clock text and turning a local wall-clock time into a moment.
// Moments are seconds since 1970-01-01T00:00:00Z.
#pragma once

#include <platform/export.h>

#include <cstdint>
#include <string>

namespace platform {

// A wall-clock date and time (month 1-12, day 1-31, hour 0-23).
struct CivilTime {
  int year = 1970;
  int month = 1;
  int day = 1;
  int hour = 0;
  int minute = 0;
  int second = 0;
};

// strftime of the moment in the local time zone, with the C library's
// conversions and the process's LC_TIME locale. The text is in the
// locale's encoding. False when the moment has no local time or the text
// would pass 4096 bytes.
V2PLATFORM_API bool FormatLocalTime(int64_t utcSeconds, const std::string &pattern, std::string &out);

// The moment of a local wall-clock time (the system decides daylight
// saving time). False when the system cannot convert it.
V2PLATFORM_API bool LocalCivilTimeToUtcSeconds(const CivilTime &local, int64_t &utcSeconds);

}  // namespace platform
