// How the snmp verb shows variables and reads its OID and set arguments.
#include "snmp_format.h"

#include <gtest/gtest.h>

#include <string>

namespace v2coms_tool {
namespace {

// Checks the text and JSON forms of SNMP variables, the handling of OIDs and the building of
// records for a set request. Filled makes the records that a reply would hold, starting from
// RecordFor and setting type, number, text and length separately. ShowRecord turns such a record
// into a ShownVariable, which TextLine and JsonArray then print. SetRecord goes the other way,
// from command-line words to a record.
SimpleOID Filled(const std::string &oid, int32_t type, int32_t intValue, std::u16string value,
                 int32_t length) {
  SimpleOID record = RecordFor(oid);
  record.type = type;
  record.intValue = intValue;
  record.length = length;
  // The copy checks no bound and adds no terminator, so value has to fit the record's array, and
  // length is passed apart from it.
  std::copy(value.begin(), value.end(), record.value);
  return record;
}

TEST(SnmpFormatTest, ShowsEachTypeAsALine) {
  // The number field is signed, so a Counter32 with all 32 bits set arrives as -1 and must print
  // as 4294967295, whereas an INTEGER keeps its sign.
  struct Case {
    const char *name;
    SimpleOID record;
    const char *line;
  };
  // Text with a zero or control character is shown as hex bytes. The address AA to FF has neither
  // and is still hex, while the non-ASCII letter in the TextWithNonAscii row stays text, so
  // looking for control characters is not enough. Strings with zeros are built with an explicit
  // count, as a bare literal would end at its first zero.
  const Case cases[] = {
      {"Integer", Filled("1.3.6.1.2.1.1.7.0", kAsnInteger, -3, u"", -3), "1.3.6.1.2.1.1.7.0 = INTEGER: -3"},
      {"Counter32IsUnsigned", Filled("1.3.6.1.2.1.2.2.1.10.1", kAsnCounter32, -1, u"", -1),
       "1.3.6.1.2.1.2.2.1.10.1 = Counter32: 4294967295"},
      {"Gauge32", Filled("1.3.6.1.2.1.2.2.1.5.1", kAsnGauge32, 100000000, u"", 100000000),
       "1.3.6.1.2.1.2.2.1.5.1 = Gauge32: 100000000"},
      {"Timeticks", Filled("1.3.6.1.2.1.1.3.0", kAsnTimeTicks, 1234567, u"", 1234567),
       "1.3.6.1.2.1.1.3.0 = Timeticks: 1234567"},
      {"Text", Filled("1.3.6.1.2.1.1.5.0", kAsnOctetString, 0, u"tp-second-floor", 15),
       "1.3.6.1.2.1.1.5.0 = STRING: tp-second-floor"},
      {"TextWithNonAscii", Filled("1.3.6.1.2.1.1.6.0", kAsnOctetString, 0, u"B\u00FCro", 4),
       "1.3.6.1.2.1.1.6.0 = STRING: B\xC3\xBCro"},
      {"EmptyText", Filled("1.3.6.1.2.1.2.2.1.6.2", kAsnOctetString, 0, u"", 0),
       "1.3.6.1.2.1.2.2.1.6.2 = STRING: "},
      {"MacAddressAsHex",
       Filled("1.3.6.1.2.1.2.2.1.6.1", kAsnOctetString, 0, std::u16string(u"\0\0\u00AA\u000F\u0010\u0020", 6),
              6),
       "1.3.6.1.2.1.2.2.1.6.1 = STRING: 00:00:AA:0F:10:20"},
      {"PhysAddressWithoutZerosAsHex",
       Filled("1.3.6.1.2.1.2.2.1.6.3", kAsnOctetString, 0, u"\u00AA\u00BB\u00CC\u00DD\u00EE\u00FF", 6),
       "1.3.6.1.2.1.2.2.1.6.3 = STRING: AA:BB:CC:DD:EE:FF"},
      {"TrailingZeroByteAsHex",
       Filled("1.3.6.1.2.1.43.12.1.1.4.1.1", kAsnOctetString, 0, std::u16string(u"cyan\0", 5), 5),
       "1.3.6.1.2.1.43.12.1.1.4.1.1 = STRING: 63:79:61:6E:00"},
      {"ControlCharacterAsHex", Filled("1.3.6.1.2.1.1.1.0", kAsnOctetString, 0, u"a\u0001", 2),
       "1.3.6.1.2.1.1.1.0 = STRING: 61:01"},
      {"ObjectIdentifier", Filled("1.3.6.1.2.1.1.2.0", kAsnObjectId, 0, u"1.3.6.1.4.1.99999.1.7.5100", 26),
       "1.3.6.1.2.1.1.2.0 = OID: 1.3.6.1.4.1.99999.1.7.5100"},
      {"IpAddressNotDecoded", Filled("1.3.6.1.2.1.4.20.1.1.192.0.2.45", kAsnIpAddress, 0, u"", 0),
       "1.3.6.1.2.1.4.20.1.1.192.0.2.45 = IpAddress: "},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(TextLine(ShowRecord(c.record)), c.line);
  }
}

TEST(SnmpFormatTest, JsonHasNumbersForNumericTypes) {
  const std::vector<ShownVariable> shown = {
      ShowRecord(Filled("1.3.6.1.2.1.1.3.0", kAsnTimeTicks, 42, u"", 42)),
      ShowRecord(Filled("1.3.6.1.2.1.1.5.0", kAsnOctetString, 0, u"a \"b\"", 5)),
  };
  // The Timeticks value stands without quotes, as a JSON number, and the quotes inside the string
  // are escaped.
  EXPECT_EQ(JsonArray(shown),
            "[{\"oid\":\"1.3.6.1.2.1.1.3.0\",\"type\":\"Timeticks\",\"value\":42},"
            "{\"oid\":\"1.3.6.1.2.1.1.5.0\",\"type\":\"STRING\",\"value\":\"a \\\"b\\\"\"}]");
  EXPECT_EQ(JsonArray({}), "[]");
}

TEST(SnmpFormatTest, OidArguments) {
  EXPECT_EQ(NormaliseOid(".1.3.6.1.2.1.1.5.0"), "1.3.6.1.2.1.1.5.0");
  EXPECT_EQ(NormaliseOid("1.3.6"), "1.3.6");
  for (const char *bad : {"", ".", "1..3", "1.3.", "sysName.0", "1.3.x", "-1.3"}) {
    // An empty result is the sign of a malformed OID; names such as sysName.0 are not looked up.
    EXPECT_EQ(NormaliseOid(bad), "") << bad;
  }
  EXPECT_TRUE(OidInSubtree("1.3.6.1.2.1.2.2", "1.3.6.1.2.1.2.2.1.1.1"));
  // An OID is not part of its own subtree.
  EXPECT_FALSE(OidInSubtree("1.3.6.1.2.1.2.2", "1.3.6.1.2.1.2.2"));
  // The text 2.20.1 begins with 2.2, but its component is 20, so a plain comparison of prefixes
  // would wrongly accept it.
  EXPECT_FALSE(OidInSubtree("1.3.6.1.2.1.2.2", "1.3.6.1.2.1.2.20.1"));
  // Components compare as numbers: 2 comes before 10, although as text 10 would sort first.
  EXPECT_LT(CompareOids("1.3.6.1.2.1.2.2.1.2", "1.3.6.1.2.1.2.2.1.10"), 0);
  // When one OID continues the other, the longer one is greater.
  EXPECT_GT(CompareOids("1.3.6.1.2.1.2.2.1.2.1", "1.3.6.1.2.1.2.2.1.2"), 0);
  EXPECT_EQ(CompareOids("1.3.6", "1.3.6"), 0);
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
  // Building the string from the bare array relies on SetRecord ending the value with a zero.
  EXPECT_EQ(std::u16string(text->value), u"B\u00FCro");
  // The value has four UTF-16 units, but the second letter takes two bytes in UTF-8, which makes
  // five.
  EXPECT_EQ(text->length, 5);  // bytes sent

  const auto oid = SetRecord("1.3.6.1.2.1.1.2.0", "o", ".1.3.6.1.4.1.9", why);
  ASSERT_TRUE(oid);
  EXPECT_EQ(std::u16string(oid->value), u"1.3.6.1.4.1.9");
  // The leading dot is dropped before counting: seven digits and six dots make 13.
  EXPECT_EQ(oid->length, 13);

  struct Bad {
    const char *type;
    std::string value;
  };
  // 4294967296 is 2 to the power 32, one more than 32 bits can hold. The 300 letters are refused
  // for their length, not cut short.
  const Bad bad[] = {{"i", "12x"}, {"i", "4294967296"}, {"i", ""},
                     {"o", "abc"}, {"x", "1"},          {"s", std::string(300, 'a')}};
  for (const Bad &b : bad) {
    // Clearing the text first makes sure that the reason found below comes from this row.
    why.clear();
    EXPECT_FALSE(SetRecord("1.3.6.1.2.1.1.4.0", b.type, b.value, why)) << b.type << " " << b.value;
    EXPECT_FALSE(why.empty());
  }
}

}  // namespace
}  // namespace v2coms_tool
