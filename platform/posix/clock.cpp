// Local time through localtime_r, mktime and strftime.
#include <platform/clock.h>

#include "../common/clock_format_internal.h"

#include <ctime>
#include <limits>
#include <vector>

namespace platform {

namespace {

bool ToTimeT(int64_t seconds, time_t &out) {
  if (seconds < std::numeric_limits<time_t>::min() || seconds > std::numeric_limits<time_t>::max())
    return false;
  out = static_cast<time_t>(seconds);
  return true;
}

}  // namespace

bool FormatLocalTime(int64_t utcSeconds, const std::string &pattern, std::string &out) {
  out.clear();
  time_t moment;
  if (!ToTimeT(utcSeconds, moment)) return false;
  tzset();
  struct tm local {};
  if (!localtime_r(&moment, &local)) return false;
  return FormatTimeFields(pattern, local, out);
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
  // mktime answers -1 both for failure and for one second before 1970; it
  // fills in the weekday only on success.
  fields.tm_wday = -1;
  tzset();
  const time_t moment = mktime(&fields);
  if (fields.tm_wday < 0) return false;
  utcSeconds = static_cast<int64_t>(moment);
  return true;
}

}  // namespace platform
