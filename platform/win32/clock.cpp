// Local time through the C runtime's localtime_s, mktime and strftime, with
// the C99 and POSIX conversions msvcrt's strftime lacks written in terms of
// those it has, and %z as the offset from UTC that C99 means (msvcrt
// writes the zone's name for it).
#include <platform/clock.h>

#include "../common/clock_format_internal.h"

#include <ctime>
#include <limits>
#include <string>
#include <vector>

namespace platform {
namespace {

// "+hhmm" or "-hhmm": how far the local time of a moment is ahead of UTC
// (summer time included), as local's fields read as UTC minus the moment.
std::string UtcOffsetText(const struct tm &local, __time64_t moment) {
  struct tm fields = local;
  const __time64_t asUtc = _mkgmtime64(&fields);
  if (asUtc == -1) return "+0000";
  const int64_t offsetMinutes = (asUtc - moment) / 60;
  const int64_t magnitude = offsetMinutes < 0 ? -offsetMinutes : offsetMinutes;
  const int64_t hours = magnitude / 60;
  const int64_t minutes = magnitude % 60;
  return std::string(offsetMinutes < 0 ? "-" : "+") + (hours < 10 ? "0" : "") + std::to_string(hours) +
         (minutes < 10 ? "0" : "") + std::to_string(minutes);
}

// The pattern with %e, %C, %D, %F, %T, %R, %r, %h, %n, %t and %z replaced
// by what msvcrt's strftime knows (or by their text, for %e, %C and %z);
// "%%" stays as it is so that a literal percent sign is never read as a
// start.
std::string ForMsvcrt(const std::string &pattern, const struct tm &local, __time64_t moment) {
  std::string result;
  result.reserve(pattern.size());
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != '%') {
      result.push_back(pattern[i]);
      continue;
    }
    // A '%' (or "%#") that ends the pattern starts no conversion: glibc
    // prints it as it is, where msvcrt would refuse the whole pattern.
    if (i + 1 == pattern.size() || (i + 2 == pattern.size() && pattern[i + 1] == '#')) {
      result += "%%" + pattern.substr(i + 1);
      break;
    }
    const char conversion = pattern[++i];
    switch (conversion) {
      case 'e':
        result += (local.tm_mday < 10 ? " " : "") + std::to_string(local.tm_mday);
        break;
      case 'C': {
        const int century = (local.tm_year + 1900) / 100;
        result += (century < 10 ? "0" : "") + std::to_string(century);
        break;
      }
      case 'D':
        result += "%m/%d/%y";
        break;
      case 'F':
        result += "%Y-%m-%d";
        break;
      case 'T':
        result += "%H:%M:%S";
        break;
      case 'R':
        result += "%H:%M";
        break;
      case 'r':
        result += "%I:%M:%S %p";
        break;
      case 'h':
        result += "%b";
        break;
      case 'n':
        result += "\n";
        break;
      case 't':
        result += "\t";
        break;
      case 'z':
        result += UtcOffsetText(local, moment);
        break;
      default:
        result.push_back('%');
        result.push_back(conversion);
        break;
    }
  }
  return result;
}

}  // namespace

bool FormatLocalTime(int64_t utcSeconds, const std::string &pattern, std::string &out) {
  out.clear();
  if (utcSeconds < 0 || utcSeconds > std::numeric_limits<__time64_t>::max()) return false;
  const __time64_t moment = static_cast<__time64_t>(utcSeconds);
  _tzset();
  struct tm local {};
  if (_localtime64_s(&local, &moment) != 0) return false;
  return FormatTimeFields(ForMsvcrt(pattern, local, moment), local, out);
}

bool LocalCivilTimeToUtcSeconds(const CivilTime &local, int64_t &utcSeconds) {
  struct tm fields {};
  fields.tm_year = local.year - 1900;
  fields.tm_mon = local.month - 1;
  fields.tm_mday = local.day;
  fields.tm_hour = local.hour;
  fields.tm_min = local.minute;
  fields.tm_sec = local.second;
  fields.tm_isdst = -1;
  _tzset();
  const __time64_t moment = _mktime64(&fields);
  if (moment == -1) return false;
  utcSeconds = static_cast<int64_t>(moment);
  return true;
}

}  // namespace platform
