// UtcTime: the ISO 8601 forms read and refused, the written form and its
// round trip, local-time formatting with the Windows '#' flag, and clock
// differences.
#include <v2util/utctime.h>

#include <gtest/gtest.h>

#include "common/scoped_environment.h"

#include <chrono>
#include <string>

namespace {

// The expected second count for most cases below: 20809 days x 86400 + 18 x 3600 + 13 x 60 + 41 =
// 1797963221.
constexpr int64_t k20261222T181341 = 1797963221;  // 2026-12-22T18:13:41Z

// Sets TZ for the life of the object.
class ScopedTimeZone : public test_support::ScopedEnv {
 public:
  // TZ uses the POSIX sign, which counts hours west of UTC as positive: "EST5" is UTC-5 and
  // "CET-1" is UTC+1, the reverse of the sign in ISO 8601 text.
  explicit ScopedTimeZone(const char *zone) : ScopedEnv("TZ", zone) {}
};

TEST(UtcTimeTest, ReadsTheFormsTheServiceAndXmlWrite) {
  struct Case {
    const char16_t *text;
    int64_t seconds;
  };
  // An offset in the text is subtracted to reach UTC: 08:13:41 on the 23rd at +14 is 18:13:41 on
  // the 22nd. A fraction is dropped rather than rounded, so .9999999 still gives second 41.
  // Seconds left out count as 0, hence the 41 taken off, and a bare date means midnight, 65621
  // seconds earlier.
  const Case cases[] = {
      {u"2026-12-22T18:13:41Z", k20261222T181341},
      {u"2026-12-22T18:13:41.1234567Z", k20261222T181341},  // .NET's seven digits, cut
      {u"2026-12-22T18:13:41.9999999Z", k20261222T181341},
      {u"2026-12-22T18:13:41,5Z", k20261222T181341},
      {u"2026-12-22T18:13:41", k20261222T181341},  // no zone: UTC assumed
      {u"2026-12-22T18:13:41.123", k20261222T181341},
      {u"2026-12-22T19:13:41+01:00", k20261222T181341},
      {u"2026-12-22T13:13:41.5-05:00", k20261222T181341},
      {u"2026-12-22T23:43:41+0530", k20261222T181341},
      {u"2026-12-23T08:13:41+14", k20261222T181341},
      {u"2026-12-22T18:13:41+00:00", k20261222T181341},
      {u"2026-12-22t18:13:41z", k20261222T181341},
      {u"2026-12-22 18:13:41Z", k20261222T181341},
      {u"  2026-12-22T18:13:41Z\r\n", k20261222T181341},
      {u"2026-12-22T18:13Z", k20261222T181341 - 41},
      {u"2026-12-22", k20261222T181341 - (18 * 3600 + 13 * 60 + 41)},
      {u"2000-02-29T00:00:00Z", 951782400},
      {u"1970-01-01T00:00:00Z", 0},
      {u"1969-12-31T23:59:59Z", -1},
      {u"0001-01-01T00:00:00Z", UtcTime::kMinSeconds},
      {u"9999-12-31T23:59:59Z", UtcTime::kMaxSeconds},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(v2util::Narrow(c.text));
    // The 1970 case also expects 0, so for that row only the return value shows that the text was
    // read.
    UtcTime time(0);
    ASSERT_TRUE(time.SetWithIso8601String(c.text, true));
    EXPECT_EQ(time.GetSecondsSinceEpoch(), c.seconds);
  }
}

TEST(UtcTimeTest, RefusesBadTextAndLeavesTheTimeUnchanged) {
  // Several rows sit just past a limit that the accepted forms reach: an offset of +14 is read but
  // +14:01 is not, and second 59 is read but 60 is not. The year limits apply after conversion to
  // UTC, so midnight on 0001-01-01 at +01:00 falls one hour too early although its written date is
  // in range.
  const char16_t *bad[] = {
      u"",
      u"   ",
      u"garbage",
      u"2026-13-01T00:00:00Z",  // month 13
      u"2026-00-10T00:00:00Z",
      u"2026-04-31T00:00:00Z",  // 31 April
      u"2026-02-29T00:00:00Z",  // not a leap year
      u"1900-02-29T00:00:00Z",
      u"2026-12-00T00:00:00Z",
      u"0000-01-01T00:00:00Z",  // year 0
      u"2026-12-22T24:00:00Z",  // hour 24
      u"2026-12-22T18:60:00Z",
      u"2026-12-22T18:13:60Z",  // leap second
      u"2026-12-22T18:13:41+15:00",
      u"2026-12-22T18:13:41+14:01",
      u"2026-12-22T18:13:41+01:60",
      u"2026-12-22T18:13:41+1",
      u"2026-12-22T18:13:41+01:0",
      u"2026-12-22T18:13:41ZZ",
      u"2026-12-22T18:13:41 Z",
      u"2026-12-22T18:13:41.Z",  // fraction without digits
      u"2026-12-22T18:13:4",
      u"2026-12-22T18",
      u"2026-12-22T",
      u"2026-12-22Z",
      u"26-12-22T18:13:41Z",
      u"+2026-12-22T18:13:41Z",
      u"20261222T181341Z",                                                       // basic form is not read
      u"2026-12-22T18:13:41\u0662Z",                                             // a non-ASCII digit
      u"0001-01-01T00:00:00+01:00",                                              // before year 1 in UTC
      u"9999-12-31T23:59:59-01:00",                                              // after year 9999 in UTC
      u"2026-12-22T18:13:41.000000000000000000000000000000000000000000000000Z",  // too long
  };
  for (const char16_t *text : bad) {
    SCOPED_TRACE(v2util::Narrow(text));
    // A start value other than 0 shows up a parser that clears or partly fills the time before it
    // finds the error.
    UtcTime time(12345);
    EXPECT_FALSE(time.SetWithIso8601String(text, true));
    EXPECT_EQ(time.GetSecondsSinceEpoch(), 12345);
  }
}

TEST(UtcTimeTest, WritesUtcToTheSecondAndReadsItBack) {
  struct Case {
    int64_t seconds;
    const char16_t *text;
  };
  // The rows cover both sides of the epoch, the last second of a leap day (951782400 is its
  // midnight, 86399 the seconds up to 23:59:59) and both ends of the supported range.
  const Case cases[] = {
      {k20261222T181341, u"2026-12-22T18:13:41Z"},
      {0, u"1970-01-01T00:00:00Z"},
      {-1, u"1969-12-31T23:59:59Z"},
      {951782400 + 86399, u"2000-02-29T23:59:59Z"},
      {UtcTime::kMinSeconds, u"0001-01-01T00:00:00Z"},
      {UtcTime::kMaxSeconds, u"9999-12-31T23:59:59Z"},
  };
  for (const auto &c : cases) {
    const UtcTime time(c.seconds);
    EXPECT_EQ(time.GetAsIso8601String().Str(), c.text);
    UtcTime back(0);
    // The written text ends in Z, so the assume-UTC flag has no influence on this reading.
    ASSERT_TRUE(back.SetWithIso8601String(time.GetAsIso8601String(), true));
    EXPECT_EQ(back, time);
  }
  // Out-of-range moments are clamped, so the text always has four digits.
  EXPECT_EQ(UtcTime(INT64_MAX).GetAsIso8601String().Str(), u"9999-12-31T23:59:59Z");
  EXPECT_EQ(UtcTime(INT64_MIN).GetAsIso8601String().Str(), u"0001-01-01T00:00:00Z");
}

TEST(UtcTimeTest, TextWithoutZoneIsLocalWhenUtcIsNotAssumed) {
  // Must be set before the text is read, since the local zone supplies the missing offset:
  // 13:13:41 at five hours west of UTC is 18:13:41Z.
  const ScopedTimeZone zone("EST5");
  UtcTime time(0);
  ASSERT_TRUE(time.SetWithIso8601String(u"2026-12-22T13:13:41", false));
  EXPECT_EQ(time.GetSecondsSinceEpoch(), k20261222T181341);
  // A zone in the text wins over the flag.
  ASSERT_TRUE(time.SetWithIso8601String(u"2026-12-22T18:13:41Z", false));
  // Had the flag won, 18:13:41 would have been taken as local time and the result would be 5 x
  // 3600 = 18000 seconds larger.
  EXPECT_EQ(time.GetSecondsSinceEpoch(), k20261222T181341);
}

TEST(UtcTimeTest, DefaultIsNow) {
  // The clock is read before and after the object is made, and its time must lie between the two.
  // All three are whole seconds and may well be equal, so the comparisons below allow equality.
  const auto before =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
  const UtcTime now;
  const auto after =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
  EXPECT_GE(now.GetSecondsSinceEpoch(), before);
  EXPECT_LE(now.GetSecondsSinceEpoch(), after);
  // Starts at 0 so that a SetToCurrentTime without effect fails the check against the earlier
  // clock reading.
  UtcTime later(0);
  later.SetToCurrentTime();
  EXPECT_GE(later.GetSecondsSinceEpoch(), before);
}

// The sign follows the argument: 1600 - 1000 = 600 when the other clock is ahead, 401 - 1000 =
// -599 when it is behind.
TEST(UtcTimeTest, DeltaIsOtherMinusThisSaturatedTo32Bits) {
  const UtcTime now(1000);
  EXPECT_EQ(now.GetDeltaInSecondsBetweenTwoClocksUsingUTC(UtcTime(1600)), 600);
  EXPECT_EQ(now.GetDeltaInSecondsBetweenTwoClocksUsingUTC(UtcTime(401)), -599);
  // The whole range spans 315537897599 seconds, far above INT32_MAX (2147483647), so the 32-bit
  // result stops at the limit instead of wrapping. The 64-bit form further down returns the span
  // in full.
  EXPECT_EQ(
      UtcTime(UtcTime::kMinSeconds).GetDeltaInSecondsBetweenTwoClocksUsingUTC(UtcTime(UtcTime::kMaxSeconds)),
      INT32_MAX);
  EXPECT_EQ(
      UtcTime(UtcTime::kMaxSeconds).GetDeltaInSecondsBetweenTwoClocksUsingUTC(UtcTime(UtcTime::kMinSeconds)),
      INT32_MIN);
  EXPECT_EQ(UtcTime(UtcTime::kMinSeconds).GetDeltaInSeconds64(UtcTime(UtcTime::kMaxSeconds)),
            UtcTime::kMaxSeconds - UtcTime::kMinSeconds);
}

TEST(UtcTimeTest, FormatsInTheLocalZoneWithTheWindowsHashFlag) {
  // With the local zone at UTC, the expected texts show the same clock time as the UTC moment.
  const ScopedTimeZone zone("UTC0");
  const UtcTime time(1772694489);  // 2026-03-05T07:08:09Z, a Thursday
  struct Case {
    const char16_t *pattern;
    const char16_t *text;
  };
  // On numbers, '#' removes leading zeros. In the composite forms %#D, %#T, %#R and %#r only the
  // first field loses its zero (3/05/26, 7:08:09), and %#F stays as it is. %#c and %#x switch to
  // the long date, while on %A, %p and %% the flag changes nothing. A lone % or %# at the end is
  // kept as text. Day 64 is 31 + 28 + 5.
  const Case cases[] = {
      {u"%#Y-%#m-%#d %#I:%M:%S %p", u"2026-3-5 7:08:09 AM"},
      {u"%Y-%m-%d %H:%M:%S", u"2026-03-05 07:08:09"},
      {u"%#H|%#M|%#S|%#j|%#y", u"7|8|9|64|26"},
      {u"%#e|%e", u"5| 5"},
      {u"%#D|%#F|%#T|%#R|%#r", u"3/05/26|2026-03-05|7:08:09|7:08|7:08:09 AM"},
      {u"%#c", u"Thursday, March 5, 2026, 07:08:09"},
      {u"%#x", u"Thursday, March 5, 2026"},
      {u"%#A %#p %#%", u"Thursday AM %"},
      {u"100%% %", u"100% %"},
      {u"%#", u"%#"},
      {u"", u""},
      {u"\u00e9t\u00e9 %Y", u"\u00e9t\u00e9 2026"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(v2util::Narrow(c.pattern));
    EXPECT_EQ(time.FormatTimeInCurrentTimeZone(c.pattern).Str(), c.text);
  }
  const UtcTime afternoon(1772694489 + 8 * 3600);  // 15:08:09
  EXPECT_EQ(afternoon.FormatTimeInCurrentTimeZone(u"%#I:%M %p").Str(), u"3:08 PM");
  // A field that is all zeros keeps one digit, so "00" becomes "0" and not empty text.
  const UtcTime midnight(1772668800);  // 00:00:00
  EXPECT_EQ(midnight.FormatTimeInCurrentTimeZone(u"%#H:%#M").Str(), u"0:0");
}

TEST(UtcTimeTest, FormatFollowsTheTimeZone) {
  // This zone string carries its own rule: summer time runs from the last Sunday in March to the
  // last Sunday in October, so the dates do not depend on a default of the C runtime.
  const ScopedTimeZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
  EXPECT_EQ(UtcTime(k20261222T181341).FormatTimeInCurrentTimeZone(u"%H:%M %Z").Str(), u"19:13 CET");
  EXPECT_EQ(UtcTime(1780000000).FormatTimeInCurrentTimeZone(u"%z").Str(), u"+0200");  // May: summer time
}

TEST(UtcTimeTest, OffsetIsWrittenAsSignHoursAndMinutes) {
  // Zones of a name, an offset west of UTC and a summer-time name without
  // a rule, which the C runtimes of both systems read alike; in December
  // and May the default rules of both agree.
  struct Case {
    const char *zone;
    int64_t seconds;
    const char16_t *text;
  };
  // Each clock time is the UTC time moved by the offset: 18:13 + 3:00 = 21:13, and 18:13 - 4:30 =
  // 13:43. The half-hour zone shows that the minutes of the offset are written too.
  const Case cases[] = {
      {"XYZ-3", k20261222T181341, u"21:13 +0300"}, {"ABC+4:30", k20261222T181341, u"13:43 -0430"},
      {"UTC0", k20261222T181341, u"18:13 +0000"},  {"CET-1CEST", k20261222T181341, u"19:13 +0100"},
      {"CET-1CEST", 1780000000, u"22:26 +0200"},  // 2026-05-28T20:26:40Z, summer time
  };
  for (const Case &c : cases) {
    // Made anew for each row, so that a zone lasts for just one formatting call.
    const ScopedTimeZone zone(c.zone);
    EXPECT_EQ(UtcTime(c.seconds).FormatTimeInCurrentTimeZone(u"%H:%M %z").Str(), c.text) << c.zone;
  }
}

TEST(UtcTimeTest, OverlongPatternsAndResultsGiveEmptyText) {
  const ScopedTimeZone zone("UTC0");
  const UtcTime time(0);
  // This pattern has no conversions, so its own length alone makes it too long.
  EXPECT_TRUE(time.FormatTimeInCurrentTimeZone(CVString(std::u16string(2000, u'x'))).IsEmpty());
  std::u16string many;
  // The pattern is only 600 characters long, but it grows to 7200 or 5100 when formatted, so here
  // it is the result that exceeds the limit.
  for (int i = 0; i < 300; ++i) many += u"%c";  // 300 x 24 bytes (glibc), 300 x 17 (msvcrt)
  EXPECT_TRUE(time.FormatTimeInCurrentTimeZone(CVString(many)).IsEmpty());
}

}  // namespace
