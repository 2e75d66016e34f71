// Number: what counts as a number, rounding with an offset, and the answer
// for text that is not a number.
#include <v2util/number.h>

#include <gtest/gtest.h>

namespace {

// Number parses a text once, and the tests then read back its validity and its rounded value, with
// -1 as the integer answer for anything unusable. This offset is added away from zero before the
// fraction is cut off, so an exact half goes toward zero: 2.5 becomes 2.999999 and gives 2, while
// 1.6 becomes 2.099999 and also gives 2.
constexpr double kOctetRounding = 0.499999;

// Validity and range are separate answers: "99999999999" is a valid number whose integer value is
// still -1 because it does not fit in 32 bits. "1e999" is not even valid, as it exceeds what a
// double can hold.
TEST(NumberTest, DecimalTextsAsOctets) {
  struct Case {
    const char16_t *text;
    bool valid;
    int32_t value;  // GetIntValue(0.499999)
  };
  const Case cases[] = {
      {u"12", true, 12},          {u" 7", true, 7},    {u"7 \t", true, 7},   {u"0", true, 0},
      {u"255", true, 255},        {u"256", true, 256}, {u"-3", true, -3},    {u"+4", true, 4},
      {u"007", true, 7},          {u"1.5", true, 1},   {u"1.6", true, 2},    {u"2.5", true, 2},
      {u"-2.6", true, -3},        {u".5", true, 0},    {u"2.", true, 2},     {u"1e2", true, 100},
      {u"1a", false, -1},         {u"a", false, -1},   {u"", false, -1},     {u"  ", false, -1},
      {u"-", false, -1},          {u"1 2", false, -1}, {u"0x10", false, -1}, {u"inf", false, -1},
      {u"nan", false, -1},        {u"1e", false, -1},  {u".", false, -1},    {u"1,5", false, -1},
      {u"\uff11", false, -1},      // a full-width digit is no ASCII digit
      {u"99999999999", true, -1},  // valid text, but beyond 32 bits
      {u"1e999", false, -1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(v2util::Narrow(c.text));
    const Number n(c.text, false);
    EXPECT_EQ(n.IsValid(), c.valid);
    EXPECT_EQ(n.GetIntValue(kOctetRounding), c.value);
  }
}

// A caller that tests only for 0 to 255 can therefore reject bad text without asking IsValid()
// first.
TEST(NumberTest, NonNumbersNeverLandInsideAnOctetRange) {
  for (const char16_t *text : {u"a", u"", u"x1", u"1x", u"--1", u"1..2", u"\u00bd"}) {
    const int32_t value = Number(text, false).GetIntValue(kOctetRounding);
    EXPECT_TRUE(value < 0 || value > 255) << v2util::Narrow(text);
  }
}

// The offset follows the sign, so -2.5 with 0.5 becomes -3.0. Offsets of -1.0 and 7.0 leave 2.9 at
// 2, the same result as no offset. The range check comes after rounding: 2147483647.7 would fit if
// merely cut off, but adding 0.5 takes it past the 32-bit maximum and gives -1.
TEST(NumberTest, RoundingOffset) {
  struct Case {
    const char16_t *text;
    double offset;
    int32_t value;
  };
  const Case cases[] = {
      {u"2.9", 0.0, 2},
      {u"-2.9", 0.0, -2},
      {u"2.5", 0.5, 3},
      {u"-2.5", 0.5, -3},
      {u"2.4", 0.5, 2},
      {u"2.9", -1.0, 2},
      {u"2.9", 7.0, 2},
      {u"2147483647", 0.0, 2147483647},
      {u"-2147483648", 0.0, -2147483647 - 1},
      {u"2147483647.7", 0.5, -1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(v2util::Narrow(c.text));
    EXPECT_EQ(Number(c.text, false).GetIntValue(c.offset), c.value);
    EXPECT_EQ(Number(c.text, false).GetLongValue(c.offset), c.value);
  }
}

TEST(NumberTest, DoubleValues) {
  EXPECT_DOUBLE_EQ(Number(u"1.1", false).GetDoubleValue(), 1.1);
  EXPECT_DOUBLE_EQ(Number(u"1.0", false).GetDoubleValue(), 1.0);
  EXPECT_DOUBLE_EQ(Number(u"-0.25", false).GetDoubleValue(), -0.25);
  EXPECT_DOUBLE_EQ(Number(u"2.5e-1", false).GetDoubleValue(), 0.25);
  // A version text that is not a number compares below any real version.
  EXPECT_LT(Number(u"v1.1", false).GetDoubleValue(), 1.1);
  // Empty text also sorts below a real version number.
  EXPECT_LT(Number(u"", false).GetDoubleValue(), 1.0);
}

// Hexadecimal values are not reinterpreted as signed bits: "80000000" is 2147483648, one past the
// 32-bit maximum, so it is valid but gives -1. A minus sign negates instead, as in "-a" for -10.
// Seventeen digits would need more than 64 bits and are refused.
TEST(NumberTest, HexadecimalTexts) {
  struct Case {
    const char16_t *text;
    bool valid;
    int32_t value;
  };
  const Case cases[] = {
      {u"ff", true, 255},      {u"0xFF", true, 255}, {u"0X1f", true, 31},
      {u" 10 ", true, 16},     {u"-a", true, -10},   {u"7fffffff", true, 0x7fffffff},
      {u"80000000", true, -1}, {u"0x", false, -1},   {u"g", false, -1},
      {u"1.5", false, -1},     {u"", false, -1},     {u"11112222333344445", false, -1},  // 17 digits
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(v2util::Narrow(c.text));
    const Number n(c.text, true);
    EXPECT_EQ(n.IsValid(), c.valid);
    EXPECT_EQ(n.GetIntValue(), c.value);
  }
}

TEST(NumberTest, OverlongTextIsNotANumber) {
  // Three hundred ones are about 1.1e299, which a double can hold, so the refusal is due to the
  // length and not to overflow.
  const std::u16string digits(300, u'1');
  EXPECT_FALSE(Number(CVString(digits), false).IsValid());
  // These 251 characters are still accepted, and the leading zeros do not change the value.
  const std::u16string zeros = std::u16string(250, u'0') + u"5";
  EXPECT_EQ(Number(CVString(zeros), false).GetIntValue(), 5);
}

}  // namespace
