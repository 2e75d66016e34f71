// Number: strict reading of decimal and hexadecimal text, and rounding to
// 32-bit integers.
#include <v2util/number.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace {

// Applies after the surrounding blanks are stripped but before the sign is taken, so a sign counts
// towards the limit.
constexpr size_t kMaxTextLength = 256;

constexpr bool IsBlank(char16_t ch) {
  return ch == u' ' || ch == u'\t';
}
constexpr bool IsDigit(char16_t ch) {
  return ch >= u'0' && ch <= u'9';
}

int HexDigit(char16_t ch) {
  if (ch >= u'0' && ch <= u'9') return ch - u'0';
  if (ch >= u'a' && ch <= u'f') return ch - u'a' + 10;
  if (ch >= u'A' && ch <= u'F') return ch - u'A' + 10;
  return -1;
}

// The text between leading and trailing blanks.
std::u16string_view Strip(std::u16string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// Reads the sign; returns true for '-'.
bool TakeSign(std::u16string_view &text) {
  // At most one sign is consumed; in "--5" the second one stays in the text and the digit readers
  // refuse it.
  if (!text.empty() && (text.front() == u'+' || text.front() == u'-')) {
    const bool negative = text.front() == u'-';
    text.remove_prefix(1);
    return negative;
  }
  return false;
}

// Returns i unchanged when no digit stands there, which is how callers detect an empty run.
size_t SkipDigits(std::u16string_view text, size_t i) {
  while (i < text.size() && IsDigit(text[i])) ++i;
  return i;
}

// digits [. digits] [e [sign] digits], with at least one mantissa digit.
bool ReadDecimal(std::u16string_view text, double &value) {
  size_t i = SkipDigits(text, 0);
  size_t mantissaDigits = i;
  if (i < text.size() && text[i] == u'.') {
    const size_t fractionStart = i + 1;
    i = SkipDigits(text, fractionStart);
    // Digits on either side of the point count: ".5" and "5." each give 1, while "." gives 0 and
    // is refused.
    mantissaDigits += i - fractionStart;
  }
  if (mantissaDigits == 0) return false;
  if (i < text.size() && (text[i] == u'e' || text[i] == u'E')) {
    size_t k = i + 1;
    if (k < text.size() && (text[k] == u'+' || text[k] == u'-')) ++k;
    const size_t exponentEnd = SkipDigits(text, k);
    // An exponent mark needs digits after it, so "1e" and "1e+" fail.
    if (exponentEnd == k) return false;
    i = exponentEnd;
  }
  if (i != text.size()) return false;
  // The text is now known to be plain ASCII of the grammar above.
  std::string ascii(text.begin(), text.end());
  const auto result = std::from_chars(ascii.data(), ascii.data() + ascii.size(), value);
  // A magnitude too large for a double, such as "1e999", makes from_chars report an error, so the
  // text is refused.
  return result.ec == std::errc() && result.ptr == ascii.data() + ascii.size() && std::isfinite(value);
}

// [0x] 1-16 hexadecimal digits.
bool ReadHexadecimal(std::u16string_view text, double &value) {
  if (text.size() >= 2 && text[0] == u'0' && (text[1] == u'x' || text[1] == u'X')) text.remove_prefix(2);
  // Sixteen digits fill the 64 bits of n exactly, so the shifts below lose nothing. A bare "0x" is
  // empty here.
  if (text.empty() || text.size() > 16) return false;
  uint64_t n = 0;
  for (char16_t ch : text) {
    const int digit = HexDigit(ch);
    if (digit < 0) return false;
    n = (n << 4) | static_cast<uint64_t>(digit);
  }
  // Values above 2^53 may be rounded to the nearest double.
  value = static_cast<double>(n);
  return true;
}

}  // namespace

Number::Number(const CVString &text, bool bHexadecimal) {
  std::u16string_view body = Strip(text.Str());
  if (body.empty() || body.size() > kMaxTextLength) return;
  const bool negative = TakeSign(body);
  double magnitude = 0.0;
  if (!(bHexadecimal ? ReadHexadecimal(body, magnitude) : ReadDecimal(body, magnitude))) return;
  // The sign was taken before any 0x prefix, so hexadecimal "-0x1F" gives -31.
  m_dValue = negative ? -magnitude : magnitude;
  m_bValid = true;
}

int32_t Number::GetIntValue(double roundingOffset) const {
  if (!m_bValid) return kNotANumber;
  // Written as a negated range test so that NaN also falls back to 0, which truncates towards
  // zero.
  if (!(roundingOffset >= 0.0 && roundingOffset < 1.0)) roundingOffset = 0.0;
  // Rounding works on the magnitude, so it is symmetric about zero: -2.5 with offset 0.5 gives
  // floor(3.0) and then -3; with offset 0 it gives -2.
  const double rounded = std::floor(std::fabs(m_dValue) + roundingOffset);
  const double value = m_dValue < 0 ? -rounded : rounded;
  // The check must precede the cast, because converting an out-of-range double to int32_t is
  // undefined.
  if (value < static_cast<double>(std::numeric_limits<int32_t>::min()) ||
      value > static_cast<double>(std::numeric_limits<int32_t>::max())) {
    return kNotANumber;
  }
  return static_cast<int32_t>(value);
}

// The class constants are defined here too, so that v2utilZY.dll exports
// them: MinGW imports a constant of an imported class as data whenever a
// caller binds it to a reference.
constexpr int32_t Number::kNotANumber;
