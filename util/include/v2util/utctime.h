// UtcTime: a moment to the second, read from and written as ISO 8601 text
// and formatted in the local time zone.
#pragma once

#include <v2util/cvstring.h>
#include <v2util/export.h>

#include <cstdint>

// A plain value: const methods may run on several threads at once.
class V2UTIL_API UtcTime {
 public:
  // Moments are kept between 0001-01-01T00:00:00Z and
  // 9999-12-31T23:59:59Z, the range a four-digit year can write.
  static constexpr int64_t kMinSeconds = -62135596800;  // 0001-01-01T00:00:00Z
  static constexpr int64_t kMaxSeconds = 253402300799;  // 9999-12-31T23:59:59Z

  // The current time (of the system clock, to the second).
  UtcTime();
  // The moment that many seconds after 1970-01-01T00:00:00Z, clamped to
  // the range above.
  explicit UtcTime(int64_t secondsSinceEpoch);

  void SetToCurrentTime();
  int64_t GetSecondsSinceEpoch() const { return m_nSeconds; }
  void SetSecondsSinceEpoch(int64_t seconds);

  // Reads an ISO 8601 date and time (the extended form, as XML and the
  // cloud service write it), surrounded by optional white space:
  //   YYYY-MM-DD, then optionally 'T' (or 't' or one blank) and hh:mm or
  //   hh:mm:ss, the seconds optionally with a fraction (".1234567" or
  //   ",5", cut off, not rounded), then optionally a zone: 'Z' (or 'z'),
  //   +hh:mm, -hh:mm, +hhmm or +hh (at most 14 hours).
  // A text without a zone is UTC when bAssumeUtc is true, local time
  // otherwise. Fields out of range (month 13, 31 April, 29 February of a
  // common year, hour 24, second 60, year 0000) are refused, as are texts
  // longer than 64 characters and moments outside the range above. Returns
  // false, leaving the time unchanged, for anything it refuses.
  bool SetWithIso8601String(const CVString &text, bool bAssumeUtc = true);

  // "YYYY-MM-DDThh:mm:ssZ" (UTC). SetWithIso8601String reads it back to
  // the same moment.
  CVString GetAsIso8601String() const;

  // The moment in the local time zone, formatted with a strftime pattern.
  // Besides the C conversions, the Windows '#' flag is understood: with a
  // numeric conversion (%#d, %#e, %#H, %#I, %#j, %#m, %#M, %#S, %#U, %#W,
  // %#y, %#Y, %#w, %#u) it drops the leading zeros (or blanks) of the
  // number; %#D, %#F, %#R, %#T and %#r drop those of their first number;
  // %#c is the long date and time ("Tuesday, March 14, 1995, 12:41:29")
  // and %#x the long date ("Tuesday, March 14, 1995"); with any other
  // conversion it does nothing. Empty when the time cannot be formatted or
  // the result passes 4096 bytes.
  CVString FormatTimeInCurrentTimeZone(const CVString &pattern) const;

  // Seconds from this moment to other (positive when other is later),
  // saturated to the 32-bit range.
  int32_t GetDeltaInSecondsBetweenTwoClocksUsingUTC(const UtcTime &other) const;
  // The same without saturation.
  int64_t GetDeltaInSeconds64(const UtcTime &other) const { return other.m_nSeconds - m_nSeconds; }

  friend bool operator==(const UtcTime &a, const UtcTime &b) { return a.m_nSeconds == b.m_nSeconds; }
  friend bool operator<(const UtcTime &a, const UtcTime &b) { return a.m_nSeconds < b.m_nSeconds; }

 private:
  int64_t m_nSeconds;
};
