// How the snmp verb shows variables and reads its OID and set arguments.
#include "snmp_format.h"

#include <gtest/gtest.h>

#include <string>

namespace v2coms_tool {
namespace {

// Checks both directions of the snmp verb's text handling: values and variables turned into plain
// or JSON text, and OID and set arguments turned into arcs and records. Value and Text build the
// inputs, where the tag decides which member of an SnmpValue counts: number, bytes, arcs or
// counter64. The formatting tests are tables whose expected strings are exact, trailing spaces
// included. The argument tests also pin down how a refusal looks: an empty result, or a false one
// with a reason in why.
SnmpValue Value(uint8_t tag, int64_t number = 0, std::string bytes = {}, OidArcs arcs = {}) {
  SnmpValue value;
  value.tag = tag;
  value.number = number;
  value.bytes = std::move(bytes);
  value.arcs = std::move(arcs);
  return value;
}

SnmpValue Text(std::string bytes) {
  return Value(kBerOctetString, 0, std::move(bytes));
}

// The expected texts are what snmpget -v1 -On (net-snmp 5.9.3, MIBS="")
// printed for the same values served by snmpsim.
TEST(SnmpFormatTest, ValuesAsNetSnmpPrintsThem) {
  struct Case {
    const char *name;
    SnmpValue value;
    const char *text;
  };
  // The largest Counter64, 2^64 - 1, does not fit the signed number member, so it is set in a
  // member of its own.
  SnmpValue counter64 = Value(kBerCounter64);
  counter64.counter64 = 18446744073709551615u;
  // Timeticks are hundredths of a second: 8640001 is 86400.01 seconds, one day and 0.01.
  // 4294967295 is 42949672.95 seconds, which is 497 days (42940800) and 8872.95 more, or
  // 2:27:52.95. Hex text has a space after every byte, so the line break that follows the
  // sixteenth byte comes after a space. Explicit lengths keep the zero bytes that a plain literal
  // would end at.
  const Case cases[] = {
      {"Integer", Value(kBerInteger, -5), "INTEGER: -5"},
      {"Text", Text("plain text"), "STRING: \"plain text\""},
      {"EmptyTextHasNoLabel", Text(""), "\"\""},
      {"QuotesAndBackslashEscaped", Text("a \"b\" c:\\"), "STRING: \"a \\\"b\\\" c:\\\\\""},
      {"WhiteSpaceKeptAsItIs", Text("a\nb\t\v\f\r"), "STRING: \"a\nb\t\v\f\r\""},
      {"ZeroByteMakesHex", Text(std::string("cya\0", 4)), "Hex-STRING: 63 79 61 00 "},
      {"Utf8IsNotPrintableInTheCLocale", Text("Bu\xC3\xB2ro"), "Hex-STRING: 42 75 C3 B2 72 6F "},
      {"DeleteMakesHex", Text("\x0B\x0C\x7F"), "Hex-STRING: 0B 0C 7F "},
      {"SixteenBytesOnOneLine",
       Text(std::string("\x00\x11\x22\x33\x44\x55\x66\x77\x88\x99\xAA\xBB\xCC\xDD\xEE\xFF", 16)),
       "Hex-STRING: 00 11 22 33 44 55 66 77 88 99 AA BB CC DD EE FF "},
      {"SeventeenthByteOnANewLine",
       Text(std::string("\x00\x11\x22\x33\x44\x55\x66\x77\x88\x99\xAA\xBB\xCC\xDD\xEE\xFF\x01", 17)),
       "Hex-STRING: 00 11 22 33 44 55 66 77 88 99 AA BB CC DD EE FF \n01 "},
      {"LongTextWhole", Text(std::string(300, 'x')), nullptr},
      {"ObjectIdentifier", Value(kBerObjectId, 0, {}, {1, 3, 6, 1, 4, 1, 99, 1}), "OID: .1.3.6.1.4.1.99.1"},
      {"IpAddress", Value(kBerIpAddress, 0, std::string("\xC0\x00\x02\x2D", 4)), "IpAddress: 192.0.2.45"},
      {"Counter32", Value(kBerCounter32, 4294967295), "Counter32: 4294967295"},
      {"Gauge32", Value(kBerGauge32, 0), "Gauge32: 0"},
      {"TimeticksUnderADay", Value(kBerTimeTicks, 99), "Timeticks: (99) 0:00:00.99"},
      {"TimeticksOneDay", Value(kBerTimeTicks, 8640001), "Timeticks: (8640001) 1 day, 0:00:00.01"},
      {"TimeticksDays", Value(kBerTimeTicks, 4294967295), "Timeticks: (4294967295) 497 days, 2:27:52.95"},
      {"Null", Value(kBerNull), "NULL"},
      {"Opaque", Value(kBerOpaque, 0, "0102"), "OPAQUE: 30 31 30 32 "},
      {"Counter64", counter64, "Counter64: 18446744073709551615"},
      {"EndOfMibView", Value(kBerEndOfMibView),
       "No more variables left in this MIB View (It is past the end of the MIB tree)"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Only the 300-character case has a null text; its expectation is built here and shows that
    // long strings are not cut.
    const std::string expected = c.text ? c.text : "STRING: \"" + std::string(300, 'x') + "\"";
    EXPECT_EQ(FormatValue(c.value, {}), expected);
  }
}

TEST(SnmpFormatTest, QuickAndValueOnlyForms) {
  struct Case {
    const char *letters;
    SnmpValue value;
    const char *line;
  };
  // The letter q drops the type label and the equals sign and shortens Timeticks to 1:0:00:00.01,
  // v leaves out the OID, and the two combine. The letter n changes nothing here, since OIDs are
  // numeric without it too.
  const Case cases[] = {
      {"n", Text("x"), ".1.3.6.1.2.1.1.5.0 = STRING: \"x\""},
      {"q", Text("x"), ".1.3.6.1.2.1.1.5.0 \"x\""},
      {"q", Text(std::string("\0\1", 2)), ".1.3.6.1.2.1.1.5.0 \"00 01 \""},
      {"q", Text(""), ".1.3.6.1.2.1.1.5.0 \"\""},
      {"q", Value(kBerTimeTicks, 8640001), ".1.3.6.1.2.1.1.5.0 1:0:00:00.01"},
      {"q", Value(kBerObjectId, 0, {}, {1, 3, 6}), ".1.3.6.1.2.1.1.5.0 .1.3.6"},
      {"q", Value(kBerIpAddress, 0, std::string("\x0A\x00\x00\x01", 4)), ".1.3.6.1.2.1.1.5.0 10.0.0.1"},
      {"q", Value(kBerNull), ".1.3.6.1.2.1.1.5.0 NULL"},
      {"v", Value(kBerTimeTicks, 99), "Timeticks: (99) 0:00:00.99"},
      {"qv", Value(kBerCounter32, 7), "7"},
      {"nqv", Text("x"), "\"x\""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.letters);
    // A new style for each case keeps the letters of one case from carrying over into the next.
    OutputStyle style;
    std::string why;
    ASSERT_TRUE(ParseOutputLetters(c.letters, style, why)) << why;
    EXPECT_EQ(FormatVariable({{1, 3, 6, 1, 2, 1, 1, 5, 0}, c.value}, style), c.line);
  }
  OutputStyle style;
  std::string why;
  // A known letter before it does not save an unknown one, and the reason names the letter at
  // fault.
  EXPECT_FALSE(ParseOutputLetters("qx", style, why));
  EXPECT_NE(why.find("-Ox"), std::string::npos) << why;
}

TEST(SnmpFormatTest, JsonHasNumbersForNumericTypes) {
  // In JSON the OIDs lose their leading dot and the hex text its trailing space. The bytes 00 AA
  // are labelled Hex-STRING although their tag is the same as that of the STRING before them.
  const std::vector<VarBind> variables = {
      {{1, 3, 6, 1, 2, 1, 1, 3, 0}, Value(kBerTimeTicks, 42)},
      {{1, 3, 6, 1, 2, 1, 1, 5, 0}, Text("a \"b\"")},
      {{1, 3, 6, 1, 2, 1, 2, 2, 1, 6, 1}, Text(std::string("\0\xAA", 2))},
      {{1, 3, 6, 1, 2, 1, 1, 2, 0}, Value(kBerObjectId, 0, {}, {1, 3, 6, 1, 4, 1, 9})},
      {{1, 3, 6, 1, 2, 1, 4, 20, 1, 1}, Value(kBerIpAddress, 0, std::string("\xC0\x00\x02\x2D", 4))},
      {{1, 3, 6, 1, 2, 1, 1, 9}, Value(kBerNull)},
  };
  EXPECT_EQ(JsonArray(variables),
            "[{\"oid\":\"1.3.6.1.2.1.1.3.0\",\"type\":\"Timeticks\",\"value\":42},"
            "{\"oid\":\"1.3.6.1.2.1.1.5.0\",\"type\":\"STRING\",\"value\":\"a \\\"b\\\"\"},"
            "{\"oid\":\"1.3.6.1.2.1.2.2.1.6.1\",\"type\":\"Hex-STRING\",\"value\":\"00 AA\"},"
            "{\"oid\":\"1.3.6.1.2.1.1.2.0\",\"type\":\"OID\",\"value\":\"1.3.6.1.4.1.9\"},"
            "{\"oid\":\"1.3.6.1.2.1.4.20.1.1\",\"type\":\"IpAddress\",\"value\":\"192.0.2.45\"},"
            "{\"oid\":\"1.3.6.1.2.1.1.9\",\"type\":\"NULL\",\"value\":null}]");
  EXPECT_EQ(JsonArray({}), "[]");
}

// The SNMPv3 path fills library records: their values become the bytes
// the device sent.
TEST(SnmpFormatTest, VariablesOfLibraryRecords) {
  SimpleOID mac = RecordFor("1.3.6.1.2.1.2.2.1.6.1");
  mac.type = kAsnOctetString;
  // The record holds one byte per char16_t. The first two are zero, so only length can tell where
  // the value ends.
  const char16_t macUnits[] = {0x00, 0x00, 0xAA, 0x0F, 0x10, 0x20};
  std::copy(std::begin(macUnits), std::end(macUnits), mac.value);
  mac.length = 6;
  EXPECT_EQ(FormatVariable(VarBindFromRecord(mac), {}),
            ".1.3.6.1.2.1.2.2.1.6.1 = Hex-STRING: 00 00 AA 0F 10 20 ");

  SimpleOID text = RecordFor("1.3.6.1.2.1.1.6.0");
  text.type = kAsnOctetString;
  // Four units become five bytes, as U+00FC turns into C3 BC. The unit 0xAA of the hardware
  // address above, in contrast, stays a single byte.
  const std::u16string units = u"B\u00FCro";
  std::copy(units.begin(), units.end(), text.value);
  text.length = 4;
  EXPECT_EQ(VarBindFromRecord(text).value.bytes, "B\xC3\xBCro");

  SimpleOID ticks = RecordFor("1.3.6.1.2.1.1.3.0");
  ticks.type = kAsnTimeTicks;
  // The record's integer is signed while Timeticks are unsigned 32-bit numbers, so -1 has to come
  // out as 4294967295.
  ticks.intValue = -1;
  EXPECT_EQ(FormatVariable(VarBindFromRecord(ticks), {}),
            ".1.3.6.1.2.1.1.3.0 = Timeticks: (4294967295) 497 days, 2:27:52.95");
}

TEST(SnmpFormatTest, OidArguments) {
  EXPECT_EQ(NormaliseOid(".1.3.6.1.2.1.1.5.0"), "1.3.6.1.2.1.1.5.0");
  EXPECT_EQ(NormaliseOid("1.3.6"), "1.3.6");
  // An empty result is the sign of refusal; names, empty arcs and negative numbers are all
  // refused.
  for (const char *bad : {"", ".", "1..3", "1.3.", "sysName.0", "1.3.x", "-1.3"}) {
    EXPECT_EQ(NormaliseOid(bad), "") << bad;
  }
  // For strings the root itself is not part of its subtree, and arcs count as a whole: 2.20 does
  // not lie under 2.2 although the text begins the same.
  EXPECT_TRUE(OidInSubtree("1.3.6.1.2.1.2.2", "1.3.6.1.2.1.2.2.1.1.1"));
  EXPECT_FALSE(OidInSubtree("1.3.6.1.2.1.2.2", "1.3.6.1.2.1.2.2"));
  EXPECT_FALSE(OidInSubtree("1.3.6.1.2.1.2.2", "1.3.6.1.2.1.2.20.1"));
  // Arcs compare as numbers, so 2 comes before 10, where a comparison of the text would put it
  // after. When one OID begins with the other, the longer is the greater.
  EXPECT_LT(CompareOids("1.3.6.1.2.1.2.2.1.2", "1.3.6.1.2.1.2.2.1.10"), 0);
  EXPECT_GT(CompareOids("1.3.6.1.2.1.2.2.1.2.1", "1.3.6.1.2.1.2.2.1.2"), 0);
  EXPECT_EQ(CompareOids("1.3.6", "1.3.6"), 0);

  EXPECT_EQ(ParseOidArcs("1.3.6.4294967295"), (OidArcs{1, 3, 6, 4294967295u}));
  // 2^32 is one more than an arc can hold; the result is empty, not wrapped round to 0.
  EXPECT_TRUE(ParseOidArcs("1.3.6.4294967296").empty());
  // Unlike the string form above, the form for arcs counts the root as part of its own subtree.
  EXPECT_TRUE(OidInSubtree(OidArcs{1, 3, 6}, OidArcs{1, 3, 6}));
  EXPECT_TRUE(OidInSubtree(OidArcs{1, 3, 6}, OidArcs{1, 3, 6, 0}));
  EXPECT_FALSE(OidInSubtree(OidArcs{1, 3, 6}, OidArcs{1, 3, 7}));
  EXPECT_LT(CompareOids(OidArcs{1, 3, 6, 2}, OidArcs{1, 3, 6, 10}), 0);
  EXPECT_GT(CompareOids(OidArcs{1, 3, 6, 2, 1}, OidArcs{1, 3, 6, 2}), 0);
  EXPECT_EQ(CompareOids(OidArcs{1, 3}, OidArcs{1, 3}), 0);
}

TEST(SnmpFormatTest, SetArguments) {
  std::string why;
  const auto integer = SetRecord("1.3.6.1.2.1.1.7.0", "i", "-1000", why);
  ASSERT_TRUE(integer);
  EXPECT_EQ(integer->type, kAsnInteger);
  EXPECT_EQ(integer->intValue, -1000);
  EXPECT_EQ(integer->length, 4);  // the whole value, not its low byte

  const auto text = SetRecord("1.3.6.1.2.1.1.4.0", "s", "B\xC3\xBCro", why);
  ASSERT_TRUE(text);
  EXPECT_EQ(text->type, kAsnOctetString);
  // Reading value without a length relies on SetRecord ending it with a zero unit. There are four
  // units here, while length counts the five UTF-8 bytes.
  EXPECT_EQ(std::u16string(text->value), u"B\u00FCro");
  EXPECT_EQ(text->length, 5);  // bytes sent

  const auto oid = SetRecord("1.3.6.1.2.1.1.2.0", "o", ".1.3.6.1.4.1.9", why);
  ASSERT_TRUE(oid);
  // The leading dot is dropped, which leaves the 13 characters that length reports.
  EXPECT_EQ(std::u16string(oid->value), u"1.3.6.1.4.1.9");
  EXPECT_EQ(oid->length, 13);

  struct Bad {
    const char *type;
    std::string value;
  };
  // 4294967296 needs 33 bits and is refused, not cut to 0. An unknown type letter and a text of
  // 300 bytes are refused too.
  const Bad bad[] = {{"i", "12x"}, {"i", "4294967296"}, {"i", ""},
                     {"o", "abc"}, {"x", "1"},          {"s", std::string(300, 'a')}};
  for (const Bad &b : bad) {
    // Emptied before each call, so that a reason left by the case before can't satisfy the check
    // below.
    why.clear();
    EXPECT_FALSE(SetRecord("1.3.6.1.2.1.1.4.0", b.type, b.value, why)) << b.type << " " << b.value;
    EXPECT_FALSE(why.empty());
  }
}

}  // namespace
}  // namespace v2coms_tool
