// CVString: the Windows wide-printf Format, 8-bit conversions, strict
// Tokenize, and the search, piece and case operations.
#include <v2util/cvstring.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// Checks a UTF-16 string class: printf-style formatting by Windows rules, conversion to and from
// 8-bit text, splitting, searching, cutting, replacing and comparing. Most tests are tables of
// inputs with expected results. A FormatCase holds text that is already formatted, since the
// Formatted calls run while the table is being built; ExpectAll only compares afterwards.
// Out-of-range positions and null pointers are ordinary inputs here, with defined results such as
// -1, 0 or an empty string.
struct FormatCase {
  const char16_t *expected;
  CVString actual;
};

// A failure is reported from inside this loop and not from the table row, so the trace adds the
// row's index and expected text to make it findable.
void ExpectAll(const std::vector<FormatCase> &cases) {
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE("case " + std::to_string(i) + ": " + v2util::Narrow(cases[i].expected));
    EXPECT_EQ(cases[i].actual.Str(), std::u16string(cases[i].expected));
  }
}

// The format string is wide, so %s means wide text and %S the opposite width. An explicit h or l
// overrides that, which is why %lS takes wide text again.
TEST(CVStringTest, FormatTakesWideStringsForSAndLsAndNarrowForHsAndCapitalS) {
  // Each null has the pointer type its conversion expects: wide for %s, narrow for %hs.
  const char16_t *nullWide = nullptr;
  const char *nullNarrow = nullptr;
  ExpectAll({
      {u"[wide]", CVString::Formatted(u"[%s]", u"wide")},
      {u"[wide]", CVString::Formatted(u"[%ls]", u"wide")},
      {u"[wide]", CVString::Formatted(u"[%ws]", u"wide")},
      {u"[narrow]", CVString::Formatted(u"[%hs]", "narrow")},
      {u"[narrow]", CVString::Formatted(u"[%S]", "narrow")},
      {u"[wide]", CVString::Formatted(u"[%lS]", u"wide")},
      {u"[caf\u00e9]", CVString::Formatted(u"[%hs]", "caf\xc3\xa9")},  // UTF-8
      {u"[caf\u00e9]", CVString::Formatted(u"[%hs]", "caf\xe9")},      // Latin-1 fallback
      {u"(null)|(null)", CVString::Formatted(u"%s|%hs", nullWide, nullNarrow)},
      {u"a b", CVString::Formatted(u"%s %hs", u"a", "b")},
  });
}

// The narrow '\xe9' is negative where char is signed, so it must be widened as an unsigned byte;
// sign extension would give U+FFE9 instead of U+00E9.
TEST(CVStringTest, FormatCharactersWideAndNarrow) {
  ExpectAll({
      {u"x", CVString::Formatted(u"%c", u'x')},
      {u"\u20ac", CVString::Formatted(u"%c", 0x20AC)},
      {u"y", CVString::Formatted(u"%hc", 'y')},
      {u"y", CVString::Formatted(u"%C", 'y')},
      {u"\u00e9", CVString::Formatted(u"%hc", '\xe9')},
      {u"z", CVString::Formatted(u"%lc", u'z')},
      {u"  x|x  ", CVString::Formatted(u"%3c|%-3c", u'x', u'x')},
  });
}

// Precision cuts before width pads: %5.3hs turns "abcdef" into "abc" and then adds two spaces. A
// negative * width means left alignment, so -5 acts like %-5s.
TEST(CVStringTest, FormatWidthsAndPrecisions) {
  ExpectAll({
      {u"   ab", CVString::Formatted(u"%5s", u"ab")},
      {u"ab   |", CVString::Formatted(u"%-5s|", u"ab")},
      {u"abc", CVString::Formatted(u"%.3s", u"abcdef")},
      {u"  abc", CVString::Formatted(u"%5.3hs", "abcdef")},
      {u"   ab", CVString::Formatted(u"%*s", 5, u"ab")},
      {u"ab   |", CVString::Formatted(u"%*s|", -5, u"ab")},
      {u"ab", CVString::Formatted(u"%.*s", 2, u"abc")},
      {u"abc", CVString::Formatted(u"%.*s", -1, u"abc")},  // negative precision: none
      {u"00042", CVString::Formatted(u"%05d", 42)},
      {u"42   |", CVString::Formatted(u"%-5d|", 42)},
      {u"+42", CVString::Formatted(u"%+d", 42)},
      {u"3.14", CVString::Formatted(u"%.2f", 3.14159)},
      {u"  3.1", CVString::Formatted(u"%5.1f", 3.14159)},
      {u"1.500000e+00", CVString::Formatted(u"%e", 1.5)},
      {u"0x1f", CVString::Formatted(u"%#x", 31)},
      {u"001F", CVString::Formatted(u"%04X", 31)},
  });
}

// The length prefix decides how many bits of the argument count. 0xFFFF is -1 under %hd and 65535
// under %hu, and %lu reduces 0x1FFFFFFFF to its low 32 bits, 4294967295.
TEST(CVStringTest, FormatIntegerLengths) {
  ExpectAll({
      {u"-7", CVString::Formatted(u"%d", -7)},
      {u"4294967295", CVString::Formatted(u"%u", 0xFFFFFFFFu)},
      {u"-9223372036854775807", CVString::Formatted(u"%I64d", -9223372036854775807LL)},
      {u"18446744073709551615", CVString::Formatted(u"%I64u", 0xFFFFFFFFFFFFFFFFULL)},
      {u"ffffffffffffffff", CVString::Formatted(u"%I64x", 0xFFFFFFFFFFFFFFFFULL)},
      {u"123", CVString::Formatted(u"%I32d", 123)},
      {u"1234567890123", CVString::Formatted(u"%lld", 1234567890123LL)},
      {u"42", CVString::Formatted(u"%zu", static_cast<size_t>(42))},
      {u"-1", CVString::Formatted(u"%hd", 0xFFFF)},
      {u"65535", CVString::Formatted(u"%hu", 0xFFFF)},
      {u"-1", CVString::Formatted(u"%hhd", 0xFF)},
      // long is 32 bits on Windows: %ld shows the low 32 bits, whether the
      // caller passed a 32-bit value or a 64-bit long.
      {u"-1", CVString::Formatted(u"%ld", static_cast<long>(0xFFFFFFFFL))},
      {u"4294967295", CVString::Formatted(u"%lu", static_cast<unsigned long>(0x1FFFFFFFFUL))},
      {u"10047", CVString::Formatted(u"%ld", static_cast<int32_t>(10047))},
      {u"7", CVString::Formatted(u"%lu", static_cast<uint32_t>(7))},
  });
}

TEST(CVStringTest, FormatPercentMalformedAndNull) {
  // A marker value that %n would overwrite if it stored the character count. The pointer passed
  // for it is still accepted, and the text after %n is still output.
  int written = 99;
  ExpectAll({
      {u"100%", CVString::Formatted(u"%d%%", 100)},
      {u"%", CVString::Formatted(u"%5%")},
      {u"a%", CVString::Formatted(u"a%")},              // dangling '%' copied
      {u"x%q", CVString::Formatted(u"x%q")},            // unknown conversion copied
      {u"ab", CVString::Formatted(u"a%nb", &written)},  // %n writes nothing
      {u"", CVString::Formatted(nullptr)},
  });
  EXPECT_EQ(written, 99);
}

TEST(CVStringTest, FormatWithPrecisionReadsNoFurtherThanThePrecision) {
  // Fixed fields without a terminator, as device records hold them.
  const char field[4] = {'a', 'b', 'c', 'd'};
  // Three units with no zero after them. Looking for a terminator before applying the precision
  // would read past the end of the array.
  const char16_t wideField[3] = {u'x', u'y', u'z'};
  EXPECT_EQ(CVString::Formatted(u"%.4hs|", field).Str(), u"abcd|");
  EXPECT_EQ(CVString::Formatted(u"%.*s|", 3, wideField).Str(), u"xyz|");
}

TEST(CVStringTest, FormatReplacesContentAndReturnsLength) {
  CVString s(u"old text");
  // The return value counts UTF-16 units without a terminator: "5-x" is 3.
  EXPECT_EQ(s.Format(u"%d-%s", 5, u"x"), 3);
  EXPECT_EQ(s.Str(), u"5-x");
  // Long enough that output cut to a small fixed buffer would show up in the returned length of
  // 5001.
  const std::u16string longText(5000, u'q');
  EXPECT_EQ(s.Format(u"%s%d", longText.c_str(), 1), 5001);
}

// Well-formed UTF-8 is decoded. In the malformed rows every byte instead becomes the one character
// with the same number, so the cut sequence E2 82 yields U+00E2 and U+0082.
TEST(CVStringTest, Utf8AndLatin1Conversions) {
  struct Case {
    std::string bytes;
    std::u16string text;
  };
  const Case cases[] = {
      {"plain", u"plain"},
      {"\xc3\xa9t\xc3\xa9", u"\u00e9t\u00e9"},
      {"\xe2\x82\xac", u"\u20ac"},
      {"\xf0\x9f\x98\x80", u"\U0001F600"},                   // surrogate pair
      {"\xe9t\xe9", u"\u00e9t\u00e9"},                       // Latin-1 bytes
      {"\xc3", u"\u00c3"},                                   // cut sequence at the end
      {"\xe2\x82", u"\u00e2\u0082"},                         // cut three-byte sequence
      {"\xc0\xaf", u"\u00c0\u00af"},                         // overlong form
      {"\xed\xa0\x80", u"\u00ed\u00a0\u0080"},               // encoded surrogate
      {"\xf4\x90\x80\x80", u"\u00f4\u0090\u0080\u0080"},     // above U+10FFFF
      {"a\x80z", u"a\u0080z"},                               // lone continuation byte
      {std::string("a\0b", 3), std::u16string(u"a\0b", 3)},  // NUL kept
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.bytes);
    const CVString s = CVString::FromAnsi(c.bytes);
    EXPECT_EQ(s.Str(), c.text);
    // Lengths count UTF-16 units, so the four bytes of U+1F600 give 2, one for each half of the
    // surrogate pair.
    EXPECT_EQ(static_cast<size_t>(s.GetLength()), c.text.size());
  }
}

TEST(CVStringTest, NoInputByteIsLost) {
  // Every byte value, alone and after a lead byte, decodes to something.
  for (int b = 0; b < 256; ++b) {
    const std::string one(1, static_cast<char>(b));
    // A byte below 0x80 is a character by itself, and one from 0x80 up can never be complete UTF-8
    // alone, so both kinds give exactly one unit.
    EXPECT_EQ(CVString::FromAnsi(one).GetLength(), 1) << b;
    // E2 announces a three-byte sequence, so no second byte can complete it and the fallback has
    // to handle each pair.
    const std::string two = std::string("\xe2") + one;
    EXPECT_GE(CVString::FromAnsi(two).GetLength(), 1) << b;
  }
}

TEST(CVStringTest, GetAsMultiByteByCodePage) {
  const CVString text(u"\u00e9\u20ac\U0001F600");
  EXPECT_EQ(text.GetAsMultiByte(), "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80");
  EXPECT_EQ(text.GetAsMultiByte(kCodePageUtf8), text.GetAsMultiByte(kCodePageAnsi));
  // Characters beyond Latin-1 become one question mark per code point: one for the euro sign and
  // one, not two, for the surrogate pair.
  EXPECT_EQ(text.GetAsMultiByte(kCodePageLatin1), "\xe9??");
  // An unpaired surrogate becomes U+FFFD.
  EXPECT_EQ(CVString(std::u16string(1, char16_t(0xD800))).GetAsMultiByte(), "\xef\xbf\xbd");
  EXPECT_EQ(CVString::FromMultiByte("\xe9", kCodePageLatin1).Str(), u"\u00e9");
  // Valid UTF-8 makes the round trip unchanged.
  const std::string utf8 = "Gr\xc3\xbc\xc3\x9f\x65 \xe2\x82\xac";
  EXPECT_EQ(CVString::FromAnsi(utf8).GetAsMultiByte(), utf8);
}

// Turns the result of Split into standard strings, so whole lists can be compared at once.
std::vector<std::u16string> Pieces(const char16_t *text, char16_t separator) {
  std::vector<std::u16string> out;
  for (const auto &piece : CVString(text).Split(separator)) out.push_back(piece.Str());
  return out;
}

// Checked through Split. Each separator ends a piece even when that piece is empty, so n
// separators give n + 1 pieces: "a..b" gives three. Empty text is the exception and gives none.
TEST(CVStringTest, TokenizeSplitsStrictlyKeepingEmptyPieces) {
  using V = std::vector<std::u16string>;
  struct Case {
    const char16_t *text;
    V pieces;
  };
  const Case cases[] = {
      {u"", V{}},
      {u"a", V{u"a"}},
      {u"1.2.3.4", V{u"1", u"2", u"3", u"4"}},
      {u"a..b", V{u"a", u"", u"b"}},
      {u".a", V{u"", u"a"}},
      {u"a.", V{u"a", u""}},
      {u".", V{u"", u""}},
      {u"..", V{u"", u"", u""}},
      {u"1.2.3.4.5", V{u"1", u"2", u"3", u"4", u"5"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(v2util::Narrow(c.text));
    EXPECT_EQ(Pieces(c.text, u'.'), c.pieces);
  }
}

// Shows how a caller has to loop: call, then stop once start is -1. An empty piece is no end sign,
// since text such as "a..b" contains one.
TEST(CVStringTest, TokenizeProtocolOfStart) {
  const CVString s(u"ab;c");
  int start = 0;
  EXPECT_EQ(s.Tokenize(u';', start).Str(), u"ab");
  // The separator is at index 2, and start moves to the unit after it.
  EXPECT_EQ(start, 3);
  EXPECT_EQ(s.Tokenize(u';', start).Str(), u"c");
  // The last piece is returned with start still not -1, so a caller testing start after the call
  // does not lose it. Only the next call, which finds nothing, sets -1.
  EXPECT_NE(start, -1);
  EXPECT_EQ(s.Tokenize(u';', start).Str(), u"");
  EXPECT_EQ(start, -1);
  // Out-of-range starts end the walk at once.
  for (int bad : {-1, -5, 5, 100}) {
    int pos = bad;
    EXPECT_TRUE(s.Tokenize(u';', pos).IsEmpty());
    EXPECT_EQ(pos, -1);
  }
}

// Positions count from 0 and a search begins at the given start: "bc" lies at 1 and 4, so starting
// at 2 finds 4 and starting at 5 finds nothing. An empty search text matches at the start position
// itself, while a null one is never found.
TEST(CVStringTest, FindAndReverseFind) {
  const CVString s(u"abcabc");
  struct Case {
    int actual;
    int expected;
  };
  const Case cases[] = {
      {s.Find(u"bc"), 1},
      {s.Find(u"bc", 2), 4},
      {s.Find(u"bc", 5), -1},
      {s.Find(u"zz"), -1},
      {s.Find(u"", 3), 3},
      {s.Find(u"a", -1), -1},
      {s.Find(u"a", 7), -1},
      {s.Find(u'c'), 2},
      {s.Find(u'c', 3), 5},
      {s.Find(u'c', 6), -1},
      {s.ReverseFind(u'a'), 3},
      {s.ReverseFind(u'z'), -1},
      {s.Find(static_cast<const char16_t *>(nullptr)), -1},
      {CVString().ReverseFind(u'a'), -1},
  };
  for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(cases[i].actual, cases[i].expected) << "case " << i;
}

// A negative start is moved to 0 and the count stays whole, so Mid(-2, 2) gives "he" and not an
// empty string. Counts that are too large stop at the end, and negative ones give nothing.
TEST(CVStringTest, PiecesAreClampedToTheString) {
  const CVString s(u"hello");
  struct Case {
    CVString actual;
    const char16_t *expected;
  };
  const Case cases[] = {
      {s.Left(2), u"he"},    {s.Left(0), u""},    {s.Left(-1), u""},       {s.Left(99), u"hello"},
      {s.Right(3), u"llo"},  {s.Right(0), u""},   {s.Right(99), u"hello"}, {s.Mid(1), u"ello"},
      {s.Mid(1, 3), u"ell"}, {s.Mid(4, 9), u"o"}, {s.Mid(5), u""},         {s.Mid(-2, 2), u"he"},
      {s.Mid(2, 0), u""},    {s.Mid(2, -1), u""}, {s.Mid(99), u""},
  };
  for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(cases[i].actual.Str(), cases[i].expected) << i;
  EXPECT_EQ(s.GetAt(1), u'e');
  // Index 5 is the length of "hello", just past the last unit.
  EXPECT_EQ(s.GetAt(5), 0);
  EXPECT_EQ(s.GetAt(-1), 0);
}

// The search resumes after the inserted text; rescanning it would never finish for "a" replaced by
// "aa". Matches do not overlap, so "aaaa" holds "aa" twice. An empty search text changes nothing,
// and a null replacement deletes the match.
TEST(CVStringTest, ReplaceCountsAndDoesNotRescanReplacements) {
  struct Case {
    const char16_t *text, *from, *to, *expected;
    int count;
  };
  const Case cases[] = {
      {u"a-b-c", u"-", u",", u"a,b,c", 2}, {u"aaa", u"a", u"aa", u"aaaaaa", 3},
      {u"aaaa", u"aa", u"b", u"bb", 2},    {u"abc", u"x", u"y", u"abc", 0},
      {u"abc", u"", u"y", u"abc", 0},      {u"a&b", u"&", u"&amp;", u"a&amp;b", 1},
      {u"abc", u"b", nullptr, u"ac", 1},
  };
  for (const auto &c : cases) {
    CVString s(c.text);
    EXPECT_EQ(s.Replace(c.from, c.to), c.count) << v2util::Narrow(c.text);
    EXPECT_EQ(s.Str(), c.expected);
  }
  CVString chars(u"1-2-3");
  EXPECT_EQ(chars.Replace(u'-', u','), 2);
  EXPECT_EQ(chars.Str(), u"1,2,3");
}

TEST(CVStringTest, TrimAndBlank) {
  struct Case {
    const char16_t *text, *left, *right, *both;
    bool blank;
  };
  const Case cases[] = {
      {u"  a b \t", u"a b \t", u"  a b", u"a b", false},
      {u"\r\n\v\f ", u"", u"", u"", true},
      {u"", u"", u"", u"", true},
      {u"x", u"x", u"x", u"x", false},
  };
  for (const auto &c : cases) {
    // Every check starts from a new CVString, so no operation sees text already trimmed by
    // another.
    EXPECT_EQ(CVString(c.text).TrimLeft().Str(), c.left);
    EXPECT_EQ(CVString(c.text).TrimRight().Str(), c.right);
    EXPECT_EQ(CVString(c.text).Trim().Str(), c.both);
    // Empty text counts as blank, just like text made only of white space.
    EXPECT_EQ(CVString(c.text).IsBlank(), c.blank);
  }
}

// Results are exactly -1, 0 or 1, and null compares as empty text. Exact order follows the code
// units, so "abc" comes after "ABC" because 0x61 is greater than 0x41. U+00D7 and U+00F7 differ by
// 0x20 as a letter pair would but are not letters, so ignoring case must not make them equal.
TEST(CVStringTest, CompareAndCompareNoCase) {
  struct Case {
    const char16_t *a, *b;
    int exact, noCase;
  };
  const Case cases[] = {
      {u"abc", u"abc", 0, 0},  {u"abc", u"ABC", 1, 0}, {u"ABC", u"abd", -1, -1},
      {u"ab", u"abc", -1, -1}, {u"abc", u"AB", 1, 1},  {u"\u00e9t\u00e9", u"\u00c9T\u00c9", 1, 0},
      {u"", u"", 0, 0},        {u"a", nullptr, 1, 1},  {u"\u00d7", u"\u00f7", -1, -1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(v2util::Narrow(c.a));
    EXPECT_EQ(CVString(c.a).Compare(c.b), c.exact);
    EXPECT_EQ(CVString(c.a).CompareNoCase(c.b), c.noCase);
  }
  EXPECT_EQ(CVString(u"Mixed \u00c9").MakeLower().Str(), u"mixed \u00e9");
  // U+00FF stays as it is: its capital, U+0178, lies outside Latin-1.
  EXPECT_EQ(CVString(u"Mixed \u00e9\u00ff").MakeUpper().Str(), u"MIXED \u00c9\u00ff");
}

// A null pointer behaves as empty text throughout: it equals an empty string, adds nothing when
// appended and constructs an empty string.
TEST(CVStringTest, ComparesWithLiteralsAndConcatenates) {
  const CVString s(u"ab");
  EXPECT_TRUE(s == u"ab");
  EXPECT_TRUE(u"ab" == s);
  EXPECT_TRUE(s != u"abc");
  EXPECT_TRUE(CVString() == static_cast<const char16_t *>(nullptr));
  CVString t = s + CVString(u"cd");
  t += u"e";
  t += u'f';
  t += static_cast<const char16_t *>(nullptr);
  EXPECT_EQ(t.Str(), u"abcdef");
  EXPECT_TRUE(CVString(static_cast<const char16_t *>(nullptr)).IsEmpty());
}

TEST(CVStringTest, CopyToFieldTruncatesAndTerminates) {
  char16_t wide[4];
  // A field of 4 holds three units and the terminator. The result counts the copied units without
  // the terminator.
  EXPECT_EQ(v2util::CopyToField(wide, 4, u"abcdef"), 3u);
  EXPECT_EQ(std::u16string(wide), u"abc");
  char narrow[3];
  EXPECT_EQ(v2util::CopyToField(narrow, 3, "xy"), 2u);
  EXPECT_STREQ(narrow, "xy");
  // A size of 0 leaves no room even for a terminator, so the result is 0.
  EXPECT_EQ(v2util::CopyToField(narrow, 0, "xy"), 0u);
  EXPECT_EQ(v2util::U16Length(u"abc"), 3u);
  EXPECT_EQ(v2util::U16Length(nullptr), 0u);
}

}  // namespace
