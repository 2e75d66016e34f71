// Number: a number read from text, with a clear answer for text that is not
// one.
#pragma once

#include <v2util/cvstring.h>
#include <v2util/export.h>

#include <cstdint>

// A number read from text. What counts as a number:
// - decimal (bHexadecimal false): optional blanks (space, tab), an optional
//   sign, digits with an optional fraction ("12", " 7", "-3", "1.5", ".5",
//   "2.") and an optional exponent ("1e3"), optional blanks; no "inf" or
//   "nan", no digit grouping, the decimal point is always '.';
// - hexadecimal (bHexadecimal true): optional blanks, an optional sign, an
//   optional "0x"/"0X" and 1 to 16 hexadecimal digits, optional blanks.
// Anything else ("", "1a" in decimal, "a", "1 2", texts longer than 256
// characters) is not a number: IsValid() is false and every getter
// answers kNotANumber (-1), which lies outside every range of values the
// library accepts from such texts (an octet, a count, a version).
// A plain value: const methods may run on several threads at once.
class V2UTIL_API Number {
 public:
  static constexpr int32_t kNotANumber = -1;

  Number(const CVString &text, bool bHexadecimal);

  bool IsValid() const { return m_bValid; }

  // The value as a 32-bit integer: roundingOffset is added to the value's
  // magnitude before the fraction is cut off, so 0 truncates towards zero,
  // 0.5 rounds halves away from zero and 0.499999 rounds to the nearest
  // integer with halves going towards zero ("2.5" gives 2, "2.6" gives 3,
  // "-2.6" gives -3). Offsets outside [0, 1) are taken as 0. A value that
  // does not fit in 32 bits after rounding counts as not a number: -1.
  int32_t GetIntValue(double roundingOffset = 0.0) const;
  // The same: "long" is 32 bits in the library's interfaces.
  int32_t GetLongValue(double roundingOffset = 0.0) const { return GetIntValue(roundingOffset); }
  // The value as read; -1 for text that is not a number.
  double GetDoubleValue() const { return m_bValid ? m_dValue : kNotANumber; }

 private:
  bool m_bValid = false;
  double m_dValue = 0.0;
};
