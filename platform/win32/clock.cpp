// Local time through the C runtime's localtime_s, mktime and strftime.
#include <platform/clock.h>

#include <ctime>
#include <limits>
#include <vector>

namespace platform {
namespace {

constexpr size_t kMaxFormattedBytes = 4096;

}  // namespace

bool FormatLocalTime(int64_t utcSeconds, const std::string &pattern, std::string &out) {
  out.clear();
  if (utcSeconds < 0 || utcSeconds > std::numeric_limits<__time64_t>::max()) return false;
  const __time64_t moment = static_cast<__time64_t>(utcSeconds);
  _tzset();
  struct tm local {};
  if (_localtime64_s(&local, &moment) != 0) return false;
  // strftime answers 0 both for "too small" and for an empty result; a
  // trailing blank that is cut off afterwards tells the two apart.
  const std::string marked = pattern + " ";
  std::vector<char> buffer(256);
  for (;;) {
    const size_t n = strftime(buffer.data(), buffer.size(), marked.c_str(), &local);
    if (n > 0) {
      out.assign(buffer.data(), n - 1);
      return true;
    }
    if (buffer.size() >= kMaxFormattedBytes) return false;
    buffer.resize(buffer.size() * 2);
  }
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
