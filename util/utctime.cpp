// UtcTime: the ISO 8601 reader and writer, local-time formatting with the
// Windows '#' flag, and clock differences.
#include <v2util/utctime.h>

#include <platform/clock.h>

#include <chrono>
#include <limits>
#include <string>
#include <vector>

namespace {

// Holds a moment as whole seconds since the epoch, within fixed limits, and converts it from and
// to text. Reading runs from trimmed text through a cursor into date, clock and zone fields, which
// then become UTC seconds. Local formatting splits the pattern into pieces, has the platform
// format each one, and trims leading zeros where '#' asked for it. Numeric input and the system
// clock are clamped to the limits, while ISO text outside them is rejected.
constexpr size_t kMaxIsoLength = 64;
constexpr int kMaxZoneMinutes = 14 * 60;
constexpr int64_t kSecondsPerDay = 86400;

int64_t ClampSeconds(int64_t seconds) {
  if (seconds < UtcTime::kMinSeconds) return UtcTime::kMinSeconds;
  if (seconds > UtcTime::kMaxSeconds) return UtcTime::kMaxSeconds;
  return seconds;
}

int64_t NowSeconds() {
  const auto now = std::chrono::system_clock::now();
  // floor rounds toward the past, also before the epoch: half a second before it gives -1, not 0.
  return ClampSeconds(std::chrono::floor<std::chrono::seconds>(now.time_since_epoch()).count());
}

// A cursor over the text being read; every read is checked against the end.
class IsoReader {
 public:
  explicit IsoReader(std::u16string_view text) : m_text(text) {}

  bool AtEnd() const { return m_pos == m_text.size(); }
  char16_t Peek() const { return AtEnd() ? 0 : m_text[m_pos]; }
  bool Take(char16_t ch) {
    // Peek returns 0 at the end, so without the AtEnd test Take(0) would match there and move the
    // cursor past the text.
    if (Peek() != ch || AtEnd()) return false;
    ++m_pos;
    return true;
  }
  // Exactly count decimal digits.
  bool Digits(size_t count, int &value) {
    // The subtraction cannot wrap because m_pos never exceeds the size. On failure the cursor
    // stays where it was, though value may already have been changed.
    if (m_text.size() - m_pos < count) return false;
    value = 0;
    for (size_t i = 0; i < count; ++i) {
      const char16_t ch = m_text[m_pos + i];
      if (ch < u'0' || ch > u'9') return false;
      value = value * 10 + (ch - u'0');
    }
    m_pos += count;
    return true;
  }
  // One or more digits, whose value is not needed (a fraction of a second).
  bool SkipDigits() {
    const size_t start = m_pos;
    while (!AtEnd() && m_text[m_pos] >= u'0' && m_text[m_pos] <= u'9') ++m_pos;
    return m_pos > start;
  }

 private:
  std::u16string_view m_text;
  size_t m_pos = 0;
};

// zoneMinutes counts only when bHasZone is set: +05:30 is 330, -03:00 is -180. A date without a
// clock leaves the time fields of civil untouched.
struct IsoFields {
  platform::CivilTime civil;
  bool bHasZone = false;
  int zoneMinutes = 0;  // east of UTC
};

bool IsSpace(char16_t ch) {
  return ch == u' ' || ch == u'\t' || ch == u'\r' || ch == u'\n';
}

bool ReadDate(IsoReader &in, platform::CivilTime &civil) {
  if (!in.Digits(4, civil.year) || !in.Take(u'-') || !in.Digits(2, civil.month) || !in.Take(u'-') ||
      !in.Digits(2, civil.day)) {
    return false;
  }
  using namespace std::chrono;
  // The calendar check knows month lengths and leap years: 2024-02-29 passes, 2023-02-29 does not.
  // Year 0000 is refused separately, as chrono would accept it.
  const year_month_day date{year{civil.year}, month{static_cast<unsigned>(civil.month)},
                            day{static_cast<unsigned>(civil.day)}};
  return civil.year >= 1 && date.ok();
}

// Seconds are optional, and a fraction after '.' or ',' is checked but dropped: 10:15:30,75 reads
// as 10:15:30. A leap second written as 60 is refused.
bool ReadClock(IsoReader &in, platform::CivilTime &civil) {
  if (!in.Digits(2, civil.hour) || !in.Take(u':') || !in.Digits(2, civil.minute)) return false;
  if (in.Take(u':')) {
    if (!in.Digits(2, civil.second)) return false;
    if ((in.Take(u'.') || in.Take(u',')) && !in.SkipDigits()) return false;
  }
  return civil.hour <= 23 && civil.minute <= 59 && civil.second <= 59;
}

// Text that ends here is valid and leaves bHasZone false, so the caller decides between UTC and
// local time. Offsets may be +hh, +hhmm or +hh:mm.
bool ReadZone(IsoReader &in, IsoFields &fields) {
  if (in.AtEnd()) return true;
  if (in.Take(u'Z') || in.Take(u'z')) {
    fields.bHasZone = true;
    return true;
  }
  const bool east = in.Take(u'+');
  if (!east && !in.Take(u'-')) return false;
  int hours = 0;
  int minutes = 0;
  if (!in.Digits(2, hours)) return false;
  if (in.Take(u':')) {
    if (!in.Digits(2, minutes)) return false;
  } else if (!in.AtEnd() && !in.Digits(2, minutes)) {
    return false;
  }
  // Both parts are tested together: +14:00 is 840 minutes and passes, +14:01 does not.
  if (minutes > 59 || hours * 60 + minutes > kMaxZoneMinutes) return false;
  fields.bHasZone = true;
  fields.zoneMinutes = (east ? 1 : -1) * (hours * 60 + minutes);
  return true;
}

bool ParseIso8601(std::u16string_view text, IsoFields &fields) {
  while (!text.empty() && IsSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsSpace(text.back())) text.remove_suffix(1);
  if (text.empty() || text.size() > kMaxIsoLength) return false;
  IsoReader in(text);
  if (!ReadDate(in, fields.civil)) return false;
  // A zone is read only after a clock, so "2024-05-01Z" fails at the final AtEnd test, as does any
  // other trailing text.
  if (in.Take(u'T') || in.Take(u't') || in.Take(u' ')) {
    if (!ReadClock(in, fields.civil) || !ReadZone(in, fields)) return false;
  }
  return in.AtEnd();
}

// Takes the fields as UTC and needs a date that ReadDate has accepted. 1970-01-02 00:01:00 gives
// 86400 + 60 = 86460.
int64_t UtcSecondsOf(const platform::CivilTime &civil) {
  using namespace std::chrono;
  const sys_days date{year{civil.year} / month{static_cast<unsigned>(civil.month)} /
                      day{static_cast<unsigned>(civil.day)}};
  return static_cast<int64_t>(date.time_since_epoch().count()) * kSecondsPerDay + civil.hour * 3600 +
         civil.minute * 60 + civil.second;
}

// A value longer than width is not cut. It should not be negative, since the zeros would go in
// front of the minus sign.
void AppendPadded(std::u16string &out, int value, int width) {
  std::string digits = std::to_string(value);
  if (digits.size() < static_cast<size_t>(width))
    out.append(static_cast<size_t>(width) - digits.size(), u'0');
  out.append(digits.begin(), digits.end());
}

// One part of a pattern, formatted by strftime, with its leading zeros or
// blanks dropped when the Windows '#' flag asked for that.
struct FormatPiece {
  std::u16string pattern;
  bool bDropLeadingZeros = false;
};

constexpr size_t kMaxPatternLength = 1024;
constexpr size_t kMaxFormattedBytes = 4096;

bool IsNumericConversion(char16_t ch) {
  return std::u16string_view(u"deHIjmMSUWyYwu").find(ch) != std::u16string_view::npos;
}

// The strftime text of a composite conversion whose first number '#' trims.
const char16_t *CompositeExpansion(char16_t ch) {
  // Null tells SplitPattern that the conversion is not a composite one. As only the start of a
  // piece is trimmed, %#D turns 03/07/24 into 3/07/24.
  switch (ch) {
    case u'D':
      return u"%m/%d/%y";
    case u'F':
      return u"%Y-%m-%d";
    case u'R':
      return u"%H:%M";
    case u'T':
      return u"%H:%M:%S";
    case u'r':
      return u"%I:%M:%S %p";
    default:
      return nullptr;
  }
}

// Splits a pattern at its '#' conversions. Returns false for a pattern that
// is too long.
bool SplitPattern(std::u16string_view pattern, std::vector<FormatPiece> &pieces) {
  if (pattern.size() > kMaxPatternLength) return false;
  // There must be a piece for back() from the start. Each trimmed piece is likewise followed by a
  // new untrimmed one, so later text never joins it: "%H h %#d." splits into "%H h ", a trimmed
  // "%d" and ".".
  pieces.emplace_back();
  for (size_t i = 0; i < pattern.size(); ++i) {
    const char16_t ch = pattern[i];
    if (ch != u'%') {
      pieces.back().pattern.push_back(ch);
      continue;
    }
    if (i + 1 == pattern.size()) {
      pieces.back().pattern += u"%%";  // a lone '%' at the end stands for itself
      continue;
    }
    if (pattern[i + 1] != u'#' || i + 2 == pattern.size()) {
      pieces.back().pattern.push_back(u'%');
      // Both characters are consumed together, so in "%%#d" the second '%' cannot start a '#'
      // conversion.
      pieces.back().pattern.push_back(pattern[++i]);
      continue;
    }
    const char16_t conversion = pattern[i + 2];
    i += 2;
    if (conversion == u'c' || conversion == u'x') {
      // The long forms, English as the C locale's names are.
      pieces.back().pattern += u"%A, %B ";
      // Only the day is trimmed, which is why it gets its own piece: "Tuesday, March 5, 2024".
      pieces.push_back({u"%d", true});
      pieces.push_back({conversion == u'c' ? u", %Y, %H:%M:%S" : u", %Y", false});
    } else if (IsNumericConversion(conversion) || CompositeExpansion(conversion)) {
      const char16_t *expansion = CompositeExpansion(conversion);
      pieces.push_back({expansion ? std::u16string(expansion) : std::u16string{u'%', conversion}, true});
      pieces.emplace_back();
    } else {
      // For other conversions, such as the name in %#A, the flag is dropped and the plain form is
      // used.
      pieces.back().pattern.push_back(u'%');
      pieces.back().pattern.push_back(conversion);
    }
  }
  return true;
}

std::string DropLeadingZeros(const std::string &text) {
  size_t i = 0;
  // A zero or blank goes only when a digit follows, so the last digit survives: "07" gives "7",
  // "00" gives "0".
  while (i + 1 < text.size() && (text[i] == '0' || text[i] == ' ') && text[i + 1] >= '0' &&
         text[i + 1] <= '9') {
    ++i;
  }
  return text.substr(i);
}

}  // namespace

UtcTime::UtcTime() : m_nSeconds(NowSeconds()) {}

UtcTime::UtcTime(int64_t secondsSinceEpoch) : m_nSeconds(ClampSeconds(secondsSinceEpoch)) {}

void UtcTime::SetToCurrentTime() {
  m_nSeconds = NowSeconds();
}

void UtcTime::SetSecondsSinceEpoch(int64_t seconds) {
  m_nSeconds = ClampSeconds(seconds);
}

// The stored time changes only on success; each failing path returns before the assignment.
bool UtcTime::SetWithIso8601String(const CVString &text, bool bAssumeUtc) {
  IsoFields fields;
  if (!ParseIso8601(text.Str(), fields)) return false;
  int64_t seconds = 0;
  if (fields.bHasZone) {
    // An offset east of UTC is ahead of it and so is subtracted: 12:00+02:00 is 10:00 UTC.
    seconds = UtcSecondsOf(fields.civil) - static_cast<int64_t>(fields.zoneMinutes) * 60;
  } else if (bAssumeUtc) {
    seconds = UtcSecondsOf(fields.civil);
  } else if (!platform::LocalCivilTimeToUtcSeconds(fields.civil, seconds)) {
    return false;
  }
  if (seconds < kMinSeconds || seconds > kMaxSeconds) return false;
  m_nSeconds = seconds;
  return true;
}

CVString UtcTime::GetAsIso8601String() const {
  using namespace std::chrono;
  // Division truncates toward zero, so negative times are shifted first to round down. For -1 this
  // gives (-1 - 86399) / 86400 = -1 and second 86399 of that day, 1969-12-31T23:59:59Z.
  const int64_t dayNumber =
      (m_nSeconds >= 0 ? m_nSeconds : m_nSeconds - (kSecondsPerDay - 1)) / kSecondsPerDay;
  const int64_t secondOfDay = m_nSeconds - dayNumber * kSecondsPerDay;
  const year_month_day date{sys_days{days{dayNumber}}};
  std::u16string out;
  out.reserve(20);
  AppendPadded(out, static_cast<int>(date.year()), 4);
  out.push_back(u'-');
  AppendPadded(out, static_cast<int>(static_cast<unsigned>(date.month())), 2);
  out.push_back(u'-');
  AppendPadded(out, static_cast<int>(static_cast<unsigned>(date.day())), 2);
  out.push_back(u'T');
  AppendPadded(out, static_cast<int>(secondOfDay / 3600), 2);
  out.push_back(u':');
  AppendPadded(out, static_cast<int>(secondOfDay / 60 % 60), 2);
  out.push_back(u':');
  AppendPadded(out, static_cast<int>(secondOfDay % 60), 2);
  out.push_back(u'Z');
  return CVString(std::move(out));
}

int32_t UtcTime::GetDeltaInSecondsBetweenTwoClocksUsingUTC(const UtcTime &other) const {
  const int64_t delta = GetDeltaInSeconds64(other);
  // Saturates instead of wrapping when the difference does not fit 32 bits.
  if (delta < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  if (delta > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(delta);
}

// An empty result can mean a pattern that is too long, a platform failure or output over the
// limit, as well as an empty pattern.
CVString UtcTime::FormatTimeInCurrentTimeZone(const CVString &pattern) const {
  std::vector<FormatPiece> pieces;
  if (!SplitPattern(pattern.Str(), pieces)) return CVString();
  std::string text;
  for (const FormatPiece &piece : pieces) {
    // SplitPattern leaves empty pieces, for instance when a pattern starts or ends with a '#'
    // conversion.
    if (piece.pattern.empty()) continue;
    std::string part;
    if (!platform::FormatLocalTime(m_nSeconds, CVString(piece.pattern).GetAsMultiByte(kCodePageUtf8), part)) {
      return CVString();
    }
    text += piece.bDropLeadingZeros ? DropLeadingZeros(part) : part;
    if (text.size() > kMaxFormattedBytes) return CVString();
  }
  return CVString::FromAnsi(text);
}

// The class constants are defined here too, so that v2utilZY.dll exports
// them: MinGW imports a constant of an imported class as data whenever a
// caller binds it to a reference.
constexpr int64_t UtcTime::kMinSeconds;
constexpr int64_t UtcTime::kMaxSeconds;
