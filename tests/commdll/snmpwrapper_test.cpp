// The SNMPv1 codec: exact request bytes, buffer bounds, GetResponse
// decoding, and malformed or hostile responses.
#include <v2coms/snmpwrapper.h>

#include "commdll/snmp_messages.h"

#include <gtest/gtest.h>

#include <cctype>
#include <climits>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// "30 26 02 01 ..." to bytes; spaces are ignored.
Bytes Hex(const char *text) {
  Bytes out;
  // Holds the first digit of a pair until the second one comes, and is -1 while none is waiting.
  // Pairs form across skipped characters, so "3 0" and "30" give the same byte, and an odd last
  // digit is dropped.
  int high = -1;
  for (const char *p = text; *p; ++p) {
    const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
    const char *digit = std::strchr("0123456789ABCDEF", c);
    if (c == 0 || !digit) continue;
    const int nibble = static_cast<int>(digit - "0123456789ABCDEF");
    if (high < 0) {
      high = nibble;
    } else {
      out.push_back(static_cast<uint8_t>(high << 4 | nibble));
      high = -1;
    }
  }
  return out;
}

using snmp_test::Cat;
using snmp_test::TextBytes;
using snmp_test::Tlv;

// The first content byte packs two arcs as 1 * 40 + 3 = 43 = 0x2B; the other seven arcs take one
// byte each.
const Bytes kSysObjectIdName = Hex("06 08 2B 06 01 02 01 01 02 00");  // 1.3.6.1.2.1.1.2.0

Bytes VarBind(const Bytes &name, const Bytes &value) {
  return Tlv(0x30, Cat({name, value}));
}

// The parts of a GetResponse around its variable list. The defaults make a response the parser
// accepts, so a test that changes one field knows that the refusal comes from that field.
struct ResponseShape {
  Bytes version = Hex("02 01 00");
  std::string community = "public";
  uint8_t pduTag = 0xA2;
  Bytes requestId = Hex("02 04 12 34 56 78");
  Bytes errorStatus = Hex("02 01 00");
  Bytes errorIndex = Hex("02 01 00");
};

// Works from the inside out, because the length of an outer element covers the finished bytes of
// the inner ones. Without varBinds the list is still there, as 30 00.
Bytes Response(const std::vector<Bytes> &varBinds, const ResponseShape &shape = {}) {
  Bytes list;
  for (const Bytes &varBind : varBinds) list = Cat({list, varBind});
  const Bytes pdu =
      Tlv(shape.pduTag, Cat({shape.requestId, shape.errorStatus, shape.errorIndex, Tlv(0x30, list)}));
  return Tlv(0x30, Cat({shape.version, Tlv(0x04, TextBytes(shape.community)), pdu}));
}

// A printer's answer to a get of sysObjectID: 1.3.6.1.4.1.8072.3.2.10.
const Bytes kSysObjectIdValue = Hex("06 0A 2B 06 01 04 01 BF 08 03 02 0A");
// Made during static initialisation from the two constants defined before it in this file. They
// have to stay ahead of it, or it would read vectors that are not constructed yet. The result is
// 53 bytes long.
const Bytes kSysObjectIdResponse = Response({VarBind(kSysObjectIdName, kSysObjectIdValue)});

// Gives the tag of the value at index, 0 when index lies past the last variable, or -1 when the
// response is refused. The name goes to oid, not the value; the default null outputs are skipped.
int Type(const Bytes &message, int index, int32_t *requestId = nullptr, char *oid = nullptr,
         int oidSize = 0) {
  return CSNMPWrapper::ResponseType(message.data(), static_cast<int>(message.size()), index, requestId, oid,
                                    oidSize);
}

// The result depends on the type: a length for strings and object identifiers, the number itself
// for numeric types. A decoded -1 therefore looks the same as the failure value, and only the
// output buffer tells them apart.
int Data(const Bytes &message, int index, void *output, int outputSize) {
  return CSNMPWrapper::ResponseData(message.data(), static_cast<int>(message.size()), index, output,
                                    outputSize);
}

// ---------------------------------------------------------------------------
// Building

constexpr int kBig = 2048;

// EXPECT_GT does not leave the function, so a failed build comes back as an empty vector. A test
// that goes on to slice the result has to check its size first.
Bytes BuildGet(const char *community, const char *oid, int32_t requestId) {
  Bytes buffer(kBig);
  const int n = CSNMPWrapper::BuildGetRequest(buffer.data(), kBig, community, oid, requestId);
  EXPECT_GT(n, 0);
  buffer.resize(n > 0 ? n : 0);
  return buffer;
}

// The lengths nest: the PDU holds three 3-byte integers and a 16-byte list, 25 = 0x19 bytes, and
// the message holds 3 bytes of version, 8 of community and 27 of PDU, 38 = 0x26.
TEST(CSNMPWrapperTest, GetRequestHasTheExactBytes) {
  EXPECT_EQ(BuildGet("public", "1.3.6.1.2.1.1.2.0", 1),
            Hex("30 26 02 01 00 04 06 70 75 62 6C 69 63 A0 19 02 01 01 02 01 00 02 01 00 30 0E 30 0C 06 08 "
                "2B 06 01 02 01 01 02 00 05 00"));
}

TEST(CSNMPWrapperTest, RequestIdIsTheShortestTwosComplement) {
  struct Case {
    int32_t id;
    const char *element;
  };
  // The values sit on both sides of the points where the byte count changes. 128 needs a leading
  // zero byte, since 80 alone reads as -128, while -129 needs two bytes because one byte ends at
  // -128.
  const Case cases[] = {
      {0, "02 01 00"},
      {127, "02 01 7F"},
      {128, "02 02 00 80"},
      {-1, "02 01 FF"},
      {-129, "02 02 FF 7F"},
      {256, "02 02 01 00"},
      {-128, "02 01 80"},
      {INT_MAX, "02 04 7F FF FF FF"},
      {INT_MIN, "02 04 80 00 00 00"},
  };
  for (const Case &c : cases) {
    // With an empty community the request-id starts at offset 9.
    const Bytes message = BuildGet("", "1.3", c.id);
    const Bytes expected = Hex(c.element);
    ASSERT_GE(message.size(), 9 + expected.size());
    EXPECT_EQ(Bytes(message.begin() + 9, message.begin() + 9 + expected.size()), expected) << c.id;
  }
}

TEST(CSNMPWrapperTest, OidTextIsEncodedArcByArc) {
  struct Case {
    const char *text;
    const char *name;
  };
  // The first two arcs share one number, X * 40 + Y, and larger numbers are split into groups of 7
  // bits with the top bit set on all but the last. So 300 = 2 * 128 + 44 gives 82 2C, and 2.100
  // gives 180 = 128 + 52, which is 81 34. An empty arc counts as 0: ".1.3" starts with 0 * 40 + 1
  // = 1, and "1.3." ends in 00. A lone arc is written as it is.
  const Case cases[] = {
      {"1.3.6.1.2.1.1.2.0", "06 08 2B 06 01 02 01 01 02 00"},
      {"1.3.300", "06 03 2B 82 2C"},
      {"1.3", "06 01 2B"},
      {"", "06 01 00"},
      {"1", "06 01 01"},
      {".1.3", "06 02 01 03"},
      {"1.3.", "06 02 2B 00"},
      {"1.3.128", "06 03 2B 81 00"},
      {"1.3.4294967295", "06 06 2B 8F FF FF FF 7F"},
      {"2.100.3", "06 03 81 34 03"},
  };
  for (const Case &c : cases) {
    // Empty community, one-byte lengths: the name starts at offset 22 and
    // the NULL value ends the message.
    const Bytes message = BuildGet("", c.text, 0);
    // With at least 24 bytes, end() - 2 cannot lie before begin() + 22, so the range below is
    // valid even when the encoding is wrong.
    ASSERT_GT(message.size(), 23u);
    EXPECT_EQ(Bytes(message.begin() + 22, message.end() - 2), Hex(c.name)) << c.text;
  }
}

TEST(CSNMPWrapperTest, OidsOfManyArcsAreEncodedLikeShortOnes) {
  struct Case {
    std::string text;
    Bytes content;
  };
  std::vector<Case> cases;
  // The arc counts cluster around 64 and then go well past it. With arcs of 300, 65 arcs make 1 +
  // 63 * 2 = 127 content bytes, the last short-form length; 70 make 137 and need 81, and 200 make
  // 397 and need 82.
  for (size_t arcs : {62u, 63u, 64u, 65u, 70u, 200u}) {
    Case small{"1.3", Hex("2B")};
    Case large{"1.3", Hex("2B")};
    // Starts at 2 because "1.3" already supplies two arcs, which share the single byte 2B.
    for (size_t i = 2; i < arcs; ++i) {
      small.text += ".5";
      small.content.push_back(0x05);
      large.text += ".300";
      large.content.insert(large.content.end(), {0x82, 0x2C});
    }
    cases.push_back(small);
    cases.push_back(large);
  }
  for (const Case &c : cases) {
    const Bytes message = BuildGet("public", c.text.c_str(), 1);
    const Bytes name = Tlv(0x06, c.content);
    // The name is located from the end, just before the two bytes of the NULL value, because the
    // headers in front of it grow with the length of the name. This check keeps that range inside
    // the message.
    ASSERT_GT(message.size(), name.size() + 2);
    EXPECT_EQ(Bytes(message.end() - 2 - name.size(), message.end() - 2), name) << c.text.size();
  }
}

// Every length of the message, in short and long form, comes out of the
// one reversal as the forward encoding would write it.
TEST(CSNMPWrapperTest, BuildMatchesTheForwardEncodingAtEveryLength) {
  // Steps by 1 up to 140, then by 37 to 177, 214, 251 and 288. The message content is 33 + chars
  // bytes while the community length takes one byte, so 94 characters give 127 in short form and
  // 95 give 128, written 81 80. From 128 characters the community needs a long-form length too,
  // and 288 takes both lengths to the 82 form.
  for (size_t chars = 0; chars < 300; chars += (chars < 140 ? 1 : 37)) {
    const std::string community(chars, static_cast<char>('a' + chars % 26));
    const Bytes varBind = VarBind(kSysObjectIdName, Hex("05 00"));
    const Bytes pdu = Tlv(0xA0, Cat({Hex("02 02 01 00 02 01 00 02 01 00"), Tlv(0x30, varBind)}));
    const Bytes expected = Tlv(0x30, Cat({Hex("02 01 00"), Tlv(0x04, TextBytes(community)), pdu}));
    EXPECT_EQ(BuildGet(community.c_str(), "1.3.6.1.2.1.1.2.0", 256), expected) << chars;
  }
}

TEST(CSNMPWrapperTest, SetValuesAreEncodedByType) {
  const char octets[] = {0x41, 0x00, 0x42};
  char oidValue[] = "1.3.6";
  char text[] = "abc";
  struct Case {
    const char *what;
    uint8_t type;
    void *value;
    int32_t length;
    const char *encoded;  // null: the build fails
  };
  // A length of -1 means that the value ends at its NUL, and any other negative length fails. A
  // null value is accepted for a string of length 0 and for NULL, but not for a string with a
  // length or for an object identifier. IpAddress and Counter32 are refused for setting, although
  // the parser recognises their tags.
  const Case cases[] = {
      {"octets with a zero byte", 4, const_cast<char *>(octets), 3, "04 03 41 00 42"},
      {"NUL-terminated string", 4, text, -1, "04 03 61 62 63"},
      {"empty string without value", 4, nullptr, 0, "04 00"},
      {"integer 1000", 2, SNMPIntegerSlot(1000), 4, "02 02 03 E8"},
      {"integer -1", 2, SNMPIntegerSlot(-1), 4, "02 01 FF"},
      {"null", 5, nullptr, 0, "05 00"},
      {"object identifier", 6, oidValue, 5, "06 02 2B 06"},
      {"IpAddress", 0x40, text, 4, nullptr},
      {"Counter32", 0x41, SNMPIntegerSlot(1), 4, nullptr},
      {"octets without value", 4, nullptr, 3, nullptr},
      {"octets of length -2", 4, text, -2, nullptr},
      {"object identifier without value", 6, nullptr, 0, nullptr},
  };
  for (const Case &c : cases) {
    Bytes buffer(kBig);
    const int n = CSNMPWrapper::BuildSetRequest(buffer.data(), kBig, "private", "1.3.6.1.2.1.1.5.0", c.type,
                                                c.value, c.length, 7);
    // A null encoding marks a build that has to fail with exactly -1; there are no bytes to
    // compare, so the case ends here.
    if (!c.encoded) {
      EXPECT_EQ(n, -1) << c.what;
      continue;
    }
    ASSERT_GT(n, 0) << c.what;
    buffer.resize(n);
    const Bytes value = Hex(c.encoded);
    // With the 7 characters of "private" the PDU tag follows 2 bytes of message header, 3 of
    // version and 2 + 7 of community, hence offset 14. That holds only while the message length
    // fits one byte.
    EXPECT_EQ(buffer[14], 0xA3) << c.what;
    // The value is the last element of the message, so it can be compared from the end, whatever
    // its length is.
    EXPECT_EQ(Bytes(buffer.end() - value.size(), buffer.end()), value) << c.what;
  }
}

TEST(CSNMPWrapperTest, LongMessagesUseMultiByteLengths) {
  struct Case {
    size_t communityChars;
    const char *header;
  };
  const Case cases[] = {{150, "30 81"}, {300, "30 82"}};
  for (const Case &c : cases) {
    const std::string community(c.communityChars, 'c');
    const Bytes message = BuildGet(community.c_str(), "1.3.6.1.2.1.1.2.0", 1);
    const Bytes header = Hex(c.header);
    ASSERT_EQ(Bytes(message.begin(), message.begin() + 2), header) << c.communityChars;
    // The declared length leaves out the header itself, which is 3 bytes for 81 and 4 for 82. For
    // 150 characters it is 3 + 153 + 27 = 183, so the message has 186 bytes; for 300 it is 3 + 304
    // + 27 = 334 = 0x014E, so it has 338.
    const size_t headerLength = message[1] == 0x81 ? 3 : 4;
    const size_t declared = message[1] == 0x81 ? message[2] : (size_t{message[2]} << 8 | message[3]);
    EXPECT_EQ(declared + headerLength, message.size()) << c.communityChars;
  }
}

TEST(CSNMPWrapperTest, MultiRequestsListVariablesInOrder) {
  Bytes buffer(kBig);
  // The array of names ends at its null entry, so this one lists no variables. The request is
  // still built, with the empty list 30 00 at its end.
  const char *none[] = {nullptr};
  int n = CSNMPWrapper::BuildGetNextRequestMulti(buffer.data(), kBig, "", none, 0);
  ASSERT_GT(n, 0);
  EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + n),
            Hex("30 12 02 01 00 04 00 A1 0B 02 01 00 02 01 00 02 01 00 30 00"));

  const char *two[] = {"1.3.6", "1.3.7", nullptr};
  n = CSNMPWrapper::BuildGetRequestMulti(buffer.data(), kBig, "", two, 0);
  ASSERT_GT(n, 0);
  // The list starts at offset 18, after 9 bytes of headers, version and community and three 3-byte
  // integers. Two variables of 8 bytes each give its length of 0x10.
  EXPECT_EQ(Bytes(buffer.begin() + 18, buffer.begin() + n),
            Hex("30 10 30 06 06 02 2B 06 05 00 30 06 06 02 2B 07 05 00"));
}

TEST(CSNMPWrapperTest, BothSetMultiFormsGiveTheSameBytes) {
  char octets[] = "Room 2";
  // These four arrays run in parallel, and the null name ends them. The attributes object below
  // receives the same pointers and is given its count, 3, when it is constructed.
  const char *oids[] = {"1.3.6.1.2.1.1.6.0", "1.3.6.1.2.1.1.4.0", "1.3.6.1.2.1.1.3.0", nullptr};
  const uint8_t types[] = {4, 2, 5, 0};
  void *values[] = {octets, SNMPIntegerSlot(300), nullptr, nullptr};
  const int32_t lengths[] = {-1, 2, 0, 0};

  CSNMPAttributesArray attributes(3);
  for (int i = 0; i < 3; ++i) {
    attributes.oids[i] = const_cast<char *>(oids[i]);
    attributes.types[i] = types[i];
    attributes.values[i] = values[i];
    attributes.lengths[i] = lengths[i];
  }
  Bytes a(kBig), b(kBig);
  const int na =
      CSNMPWrapper::BuildSetRequestMulti(a.data(), kBig, "private", oids, types, values, lengths, 9);
  const int nb = CSNMPWrapper::BuildSetRequestMulti(b.data(), kBig, "private", &attributes, 9);
  ASSERT_GT(na, 0);
  // Equal lengths are required before the bytes are compared, so a mismatch in size is reported on
  // its own.
  ASSERT_EQ(na, nb);
  EXPECT_EQ(Bytes(a.begin(), a.begin() + na), Bytes(b.begin(), b.begin() + nb));
  // The last variable is NULL, so the message ends with it.
  EXPECT_EQ(a[na - 2], 0x05);
}

// One argument is wrong in each call, and -1 is the only answer accepted.
TEST(CSNMPWrapperTest, NullArgumentsFailTheBuild) {
  Bytes buffer(kBig);
  uint8_t *p = buffer.data();
  EXPECT_EQ(CSNMPWrapper::BuildGetRequest(nullptr, kBig, "public", "1.3", 1), -1);
  EXPECT_EQ(CSNMPWrapper::BuildGetRequest(p, kBig, nullptr, "1.3", 1), -1);
  EXPECT_EQ(CSNMPWrapper::BuildGetRequest(p, kBig, "public", nullptr, 1), -1);
  EXPECT_EQ(CSNMPWrapper::BuildGetNextRequest(p, kBig, "public", nullptr, 1), -1);
  EXPECT_EQ(CSNMPWrapper::BuildGetRequestMulti(p, kBig, "public", nullptr, 1), -1);
  // A type of 5 allows a null value, so it is the null name that makes this call fail.
  EXPECT_EQ(CSNMPWrapper::BuildSetRequest(p, kBig, "private", nullptr, 5, nullptr, 0, 1), -1);
  const char *oids[] = {"1.3", nullptr};
  const uint8_t types[] = {5};
  // The values and lengths arrays themselves must exist, even when the only variable is a NULL
  // that uses neither.
  EXPECT_EQ(CSNMPWrapper::BuildSetRequestMulti(p, kBig, "private", oids, types, nullptr, nullptr, 1), -1);
  EXPECT_EQ(CSNMPWrapper::BuildSetRequestMulti(p, kBig, "private",
                                               static_cast<const CSNMPAttributesArray *>(nullptr), 1),
            -1);
  // A negative buffer size has to be refused outright; taken as an unsigned number it would look
  // like a huge buffer.
  EXPECT_EQ(CSNMPWrapper::BuildGetRequest(p, -1, "public", "1.3", 1), -1);
}

TEST(CSNMPWrapperTest, BuildIntoTooSmallBufferFailsWithoutWritingPastIt) {
  const Bytes full = BuildGet("public", "1.3.6.1.2.1.1.2.0", 1);
  constexpr uint8_t kGuard = 0xCC;
  // Tries the sizes from 0 up to one byte less than the 40 the message needs. A failed build may
  // leave bytes below size changed, so only those from size on are compared with the guard value.
  for (size_t size = 0; size < full.size(); ++size) {
    Bytes buffer(full.size() + 16, kGuard);
    EXPECT_EQ(CSNMPWrapper::BuildGetRequest(buffer.data(), static_cast<int>(size), "public",
                                            "1.3.6.1.2.1.1.2.0", 1),
              -1)
        << size;
    for (size_t i = size; i < buffer.size(); ++i)
      ASSERT_EQ(buffer[i], kGuard) << "size " << size << " byte " << i;
  }
  // A buffer of exactly the message's size is enough: the builder may not ask for spare room.
  Bytes exact(full.size());
  EXPECT_EQ(CSNMPWrapper::BuildGetRequest(exact.data(), static_cast<int>(exact.size()), "public",
                                          "1.3.6.1.2.1.1.2.0", 1),
            static_cast<int>(full.size()));
  EXPECT_EQ(exact, full);
}

// ---------------------------------------------------------------------------
// Parsing

TEST(CSNMPWrapperTest, ResponseTypeNamesTheVariableAndItsTag) {
  int32_t requestId = 0;
  // Starts out non-empty, so a parser that leaves oid alone fails the comparison below.
  char oid[512] = "x";
  EXPECT_EQ(Type(kSysObjectIdResponse, 0, &requestId, oid, sizeof(oid)), 6);
  EXPECT_EQ(requestId, 0x12345678);
  EXPECT_STREQ(oid, "1.3.6.1.2.1.1.2.0");

  char value[64];
  // 23 is the length of the text without its NUL. The arc 8072 = 63 * 128 + 8 comes from the bytes
  // BF 08.
  EXPECT_EQ(Data(kSysObjectIdResponse, 0, value, sizeof(value)), 23);
  EXPECT_STREQ(value, "1.3.6.1.4.1.8072.3.2.10");
}

// A result of 0 tells a caller walking the list that it has reached the end, as opposed to -1 for
// a bad response. An index far past the end gives the same 0, and so does index 0 of an empty
// list.
TEST(CSNMPWrapperTest, IndexAtTheEndOfTheListGivesZero) {
  const Bytes three =
      Response({VarBind(kSysObjectIdName, Hex("02 01 01")), VarBind(kSysObjectIdName, Hex("02 01 02")),
                VarBind(Hex("06 01 2B"), Hex("02 01 03"))});
  int32_t number = 0;
  char oid[16];
  EXPECT_EQ(Type(three, 2, nullptr, oid, sizeof(oid)), 2);
  EXPECT_STREQ(oid, "1.3");
  EXPECT_EQ(Data(three, 2, &number, sizeof(number)), 3);
  EXPECT_EQ(Type(three, 3), 0);
  EXPECT_EQ(Data(three, 3, &number, sizeof(number)), 0);
  EXPECT_EQ(Type(three, 1000000), 0);
  EXPECT_EQ(Type(Response({}), 0), 0);
}

TEST(CSNMPWrapperTest, ResponseDataDecodesEachType) {
  struct Case {
    const char *what;
    const char *value;
    int outputSize;
    int typeResult;    // ResponseType
    int result;        // ResponseData
    int written;       // bytes of the output written
    int32_t number;    // stored number when written is 4 and text null
    const char *text;  // stored text, text types
  };
  // Numbers need 4 bytes of output and keep their low 32 bits, so the 8-byte INTEGER gives
  // 0x05060708 and a Counter32 of FF FF FF FF reads as -1. Text is cut to leave room for a NUL: 10
  // characters into 5 bytes store "abcd" and return 4. A string with zero bytes is copied whole
  // and returns 3, though it compares as "". Types with no decoding return -1 and write nothing,
  // while ResponseType still reports their tag.
  const Case cases[] = {
      {"INTEGER -1", "02 01 FF", 4, 2, -1, 4, -1, nullptr},
      {"INTEGER 300", "02 02 01 2C", 4, 2, 300, 4, 300, nullptr},
      {"INTEGER of 8 bytes", "02 08 01 02 03 04 05 06 07 08", 4, 2, 0x05060708, 4, 0x05060708, nullptr},
      {"Counter32 00 FF FF FF FF", "41 05 00 FF FF FF FF", 4, 0x41, -1, 4, -1, nullptr},
      {"Gauge32", "42 01 05", 4, 0x42, 5, 4, 5, nullptr},
      {"TimeTicks", "43 03 01 00 00", 4, 0x43, 65536, 4, 65536, nullptr},
      {"numeric into 3 bytes", "02 01 05", 3, 2, -1, 0, 0, nullptr},
      {"empty INTEGER", "02 00", 4, 2, -1, 0, 0, nullptr},
      {"10-byte string into 5", "04 0A 61 62 63 64 65 66 67 68 69 6A", 5, 4, 4, 5, 0, "abcd"},
      {"string into 1", "04 03 61 62 63", 1, 4, 0, 1, 0, ""},
      {"string into 0", "04 03 61 62 63", 0, 4, -1, 0, 0, nullptr},
      {"empty string", "04 00", 8, 4, 0, 1, 0, ""},
      {"string with zero bytes", "04 03 00 41 00", 8, 4, 3, 4, 0, ""},
      {"OID into 10", "06 08 2B 06 01 02 01 01 05 00", 10, 6, 9, 10, 0, "1.3.6.1.2"},
      {"OID into 64", "06 08 2B 06 01 02 01 01 05 00", 64, 6, 17, 18, 0, "1.3.6.1.2.1.1.5.0"},
      {"OID into 3", "06 02 2B 06", 3, 6, 0, 1, 0, ""},
      {"OID into 0", "06 02 2B 06", 0, 6, -1, 0, 0, nullptr},
      {"NULL", "05 00", 64, 5, -1, 0, 0, nullptr},
      {"IpAddress", "40 04 7F 00 00 01", 64, 0x40, -1, 0, 0, nullptr},
      {"noSuchObject", "80 00", 64, 0x80, -1, 0, 0, nullptr},
      {"endOfMibView", "82 00", 64, 0x82, -1, 0, 0, nullptr},
      {"high tag number", "9F 78 00", 64, 0x78, -1, 0, 0, nullptr},
  };
  for (const Case &c : cases) {
    const Bytes message = Response({VarBind(kSysObjectIdName, Hex(c.value))});
    EXPECT_EQ(Type(message, 0), c.typeResult) << c.what;
    // Gives one 64-byte area that is aligned for a number and can also be checked as text, byte by
    // byte.
    union {
      int32_t number;
      char text[64];
    } out;
    // The fill value marks untouched bytes, so the loop at the end can tell how far the parser
    // wrote.
    std::memset(&out, 0x5A, sizeof(out));
    EXPECT_EQ(Data(message, 0, &out, c.outputSize), c.result) << c.what;
    if (c.text) {
      EXPECT_STREQ(out.text, c.text) << c.what;
    } else if (c.written == 4) {
      EXPECT_EQ(out.number, c.number) << c.what;
    }
    // Counts from the bytes really written, not from outputSize: a short result in a large buffer
    // must leave the rest of that buffer alone too.
    for (int i = c.written; i < 64; ++i) ASSERT_EQ(out.text[i], 0x5A) << c.what << " byte " << i;
  }
}

TEST(CSNMPWrapperTest, OidNameIsCutAfterTheLastWholeArc) {
  const Bytes message = Response({VarBind(Hex("06 08 2B 06 01 02 01 01 05 00"), Hex("05 00"))});
  struct Case {
    int size;
    const char *text;
  };
  // The full name is 1.3.6.1.2.1.1.5.0. "1.3.6.1.2" takes 10 bytes with its NUL and the next arc
  // needs 12, so sizes 10 and 11 give the same text. The first two arcs come from one encoded
  // number and are written together, so a size of 3 gives "" and not "1". A cut name does not fail
  // the call, which still returns the tag 5.
  const Case cases[] = {{10, "1.3.6.1.2"}, {11, "1.3.6.1.2"}, {12, "1.3.6.1.2.1"},
                        {3, ""},           {4, "1.3"},        {1, ""}};
  for (const Case &c : cases) {
    char oid[32];
    std::memset(oid, 0x5A, sizeof(oid));
    EXPECT_EQ(Type(message, 0, nullptr, oid, c.size), 5) << c.size;
    EXPECT_STREQ(oid, c.text) << c.size;
    for (int i = c.size; i < 32; ++i) ASSERT_EQ(oid[i], 0x5A) << c.size;
  }
  // With a size of 0 there is no room even for a NUL, so the buffer must stay as it is while the
  // type is still returned.
  char untouched[4] = "abc";
  EXPECT_EQ(Type(message, 0, nullptr, untouched, 0), 5);
  EXPECT_STREQ(untouched, "abc");
}

TEST(CSNMPWrapperTest, HeaderFaultsMakeTheResponseUnparsable) {
  ResponseShape v2c;
  v2c.version = Hex("02 01 01");
  ResponseShape noSuchName;
  noSuchName.errorStatus = Hex("02 01 02");
  ResponseShape errorIndex;
  errorIndex.errorIndex = Hex("02 01 01");
  ResponseShape request;
  request.pduTag = 0xA0;
  ResponseShape emptyId;
  emptyId.requestId = Hex("02 00");
  ResponseShape versionTag;
  versionTag.version = Hex("04 01 00");
  const ResponseShape *shapes[] = {&v2c, &noSuchName, &errorIndex, &request, &emptyId, &versionTag};
  // Each shape has one header fault and a sound variable, and both functions have to refuse it. An
  // error-index other than 0 is enough, even when error-status is 0.
  for (const ResponseShape *shape : shapes) {
    const Bytes message = Response({VarBind(kSysObjectIdName, Hex("02 01 01"))}, *shape);
    int32_t number = 0;
    EXPECT_EQ(Type(message, 0), -1);
    EXPECT_EQ(Data(message, 0, &number, sizeof(number)), -1);
  }
  // The request-id is stored before error-status is looked at.
  int32_t requestId = 0;
  EXPECT_EQ(Type(Response({VarBind(kSysObjectIdName, Hex("05 00"))}, noSuchName), 0, &requestId), -1);
  // A caller can therefore still match an error answer to its request, although the call itself
  // returned -1.
  EXPECT_EQ(requestId, 0x12345678);
}

TEST(CSNMPWrapperTest, LengthFormsAreReadOrRefused) {
  // A 200-byte and a 300-byte string: message lengths 81 xx and 82 xx xx.
  for (size_t n : {200u, 300u}) {
    const Bytes value = Tlv(0x04, Bytes(n, 'v'));
    const Bytes message = Response({VarBind(kSysObjectIdName, value)});
    EXPECT_EQ(message[1], n == 200 ? 0x81 : 0x82);
    // One byte more than the string, for the NUL; without it the last character would be cut and
    // the result would be n - 1.
    std::vector<char> out(n + 1);
    EXPECT_EQ(Type(message, 0), 4) << n;
    EXPECT_EQ(Data(message, 0, out.data(), static_cast<int>(out.size())), static_cast<int>(n)) << n;
  }
  struct Case {
    const char *what;
    const char *message;
    int result;
  };
  // Each element has to fit in the one around it, not just in the buffer. In the case of the PDU
  // longer than its message, the PDU ends at byte 27 and the datagram at 30, but the message ends
  // at 24, so it is refused. The sub-identifier 90 80 80 80 00 is 16 * 2^28 = 2^32, one more than
  // 32 bits hold. Bytes after a complete message are ignored.
  const Case cases[] = {
      {"non-minimal long length accepted",
       "30 81 1A 02 01 00 04 00 A2 13 02 01 01 02 01 00 02 01 00 30 08 30 06 06 81 01 2B 05 00", 5},
      {"indefinite length", "30 80 02 01 00 04 00 A2 0E 02 01 01 02 01 00 02 01 00 30 03 30 01 00 00 00", -1},
      {"five length bytes", "30 85 00 00 00 00 13 02 01 00 04 00 A2 0E 02 01 01 02 01 00 02 01 00 30 00", -1},
      {"length past the datagram", "30 7F 02 01 00 04 00 A2 0E 02 01 01 02 01 00 02 01 00 30 00", -1},
      {"VarBind longer than its list",
       "30 19 02 01 00 04 00 A2 12 02 01 01 02 01 00 02 01 00 30 07 30 09 06 01 2B 05 00 05 00", -1},
      {"value longer than its VarBind",
       "30 1A 02 01 00 04 00 A2 13 02 01 01 02 01 00 02 01 00 30 08 30 05 06 01 2B 05 01 00", -1},
      {"PDU longer than its message",
       "30 16 02 01 00 04 00 A2 12 02 01 01 02 01 00 02 01 00 30 07 30 05 06 01 2B 05 00 FF FF FF", -1},
      {"name is not an OID",
       "30 19 02 01 00 04 00 A2 12 02 01 01 02 01 00 02 01 00 30 07 30 05 04 01 2B 05 00", -1},
      {"unterminated sub-identifier",
       "30 1A 02 01 00 04 00 A2 13 02 01 01 02 01 00 02 01 00 30 08 30 06 06 02 2B 86 05 00", -1},
      {"sub-identifier above 32 bits",
       "30 1E 02 01 00 04 00 A2 17 02 01 01 02 01 00 02 01 00 30 0C 30 0A 06 06 2B 90 80 80 80 00 05 00", -1},
      {"over-long tag number",
       "30 1E 02 01 00 04 00 A2 17 02 01 01 02 01 00 02 01 00 30 0C 30 0A 06 01 2B 1F 81 82 83 84 05 00", -1},
      {"message is not a SEQUENCE", "31 12 02 01 00 04 00 A2 0E 02 01 01 02 01 00 02 01 00 30 00", -1},
      {"trailing bytes after a whole message",
       "30 19 02 01 00 04 00 A2 12 02 01 01 02 01 00 02 01 00 30 07 30 05 06 01 2B 05 00 FF FF FF", 5},
  };
  for (const Case &c : cases) EXPECT_EQ(Type(Hex(c.message), 0), c.result) << c.what;
}

TEST(CSNMPWrapperTest, EveryTruncationOfAResponseFails) {
  const Bytes &full = kSysObjectIdResponse;
  // The outer SEQUENCE declares the full 53 bytes, so a shorter copy is refused however much of
  // the variable it still holds. The empty prefix is included.
  for (size_t n = 0; n < full.size(); ++n) {
    // A copy of exactly n bytes, so reads past it are caught by ASan.
    const Bytes prefix(full.begin(), full.begin() + n);
    char oid[64];
    char value[64];
    EXPECT_EQ(CSNMPWrapper::ResponseType(prefix.data(), static_cast<int>(n), 0, nullptr, oid, sizeof(oid)),
              -1)
        << n;
    EXPECT_EQ(CSNMPWrapper::ResponseData(prefix.data(), static_cast<int>(n), 0, value, sizeof(value)), -1)
        << n;
  }
}

TEST(CSNMPWrapperTest, BadCallArgumentsFailTheParse) {
  int32_t number = 0;
  const Bytes &m = kSysObjectIdResponse;
  // The remaining arguments are valid in these calls, so the faulty one alone has to cause the -1.
  // A negative index is an error and not the 0 that means the end of the list.
  EXPECT_EQ(CSNMPWrapper::ResponseType(nullptr, 10, 0, nullptr, nullptr, 0), -1);
  EXPECT_EQ(CSNMPWrapper::ResponseType(m.data(), -5, 0, nullptr, nullptr, 0), -1);
  EXPECT_EQ(CSNMPWrapper::ResponseType(m.data(), static_cast<int>(m.size()), -1, nullptr, nullptr, 0), -1);
  EXPECT_EQ(CSNMPWrapper::ResponseData(m.data(), static_cast<int>(m.size()), 0, nullptr, 64), -1);
  EXPECT_EQ(CSNMPWrapper::ResponseData(m.data(), 0, 0, &number, sizeof(number)), -1);
}

TEST(CSNMPWrapperTest, BuiltNamesReadBackAsTheSameText) {
  // The texts are in the form the parser prints, without empty arcs or a leading dot, which could
  // not come back unchanged. 4294967295 is the largest arc that fits 32 bits.
  const char *texts[] = {"1.3.6.1.2.1.1.2.0", "1.3.6.1.4.1.8072.3.2.10", "1.3.4294967295.0",
                         "1.3.6.1.2.1.2.2.1.6.1"};
  for (const char *text : texts) {
    Bytes message = BuildGet("public", text, 42);
    // The tag lies at 2 + 3 + 2 + 6 = 13 for the community "public". Changing it is enough,
    // because the two zero integers after the request-id sit where a response has error-status and
    // error-index.
    message[13] = 0xA2;  // GetRequest -> GetResponse
    int32_t requestId = 0;
    char oid[512];
    EXPECT_EQ(Type(message, 0, &requestId, oid, sizeof(oid)), 5) << text;
    EXPECT_EQ(requestId, 42);
    EXPECT_STREQ(oid, text);
  }
}

TEST(CSNMPWrapperTest, ParseBase256KeepsTheLow32Bits) {
  struct Case {
    const char *content;
    int32_t result;
  };
  // The first byte gives the sign, and bytes beyond the last four are shifted out: 00 FF FF FF FF
  // becomes -1, and FF 00 00 00 01 becomes 1. The return value is the number of bytes read.
  const Case cases[] = {
      {"00", 0},
      {"7F", 127},
      {"00 80", 128},
      {"FF", -1},
      {"FF 7F", -129},
      {"80 00 00 00", INT_MIN},
      {"00 FF FF FF FF", -1},
      {"FF 00 00 00 01", 1},
  };
  for (const Case &c : cases) {
    const Bytes content = Hex(c.content);
    int32_t result = 12345;
    EXPECT_EQ(CSNMPWrapper::ParseBase256(content.data(), static_cast<int>(content.size()), &result),
              static_cast<int>(content.size()))
        << c.content;
    EXPECT_EQ(result, c.result) << c.content;
  }
  // Empty content reads nothing, so the result keeps its old value and the caller has to go by the
  // returned 0.
  int32_t untouched = 12345;
  const uint8_t byte = 1;
  EXPECT_EQ(CSNMPWrapper::ParseBase256(&byte, 0, &untouched), 0);
  EXPECT_EQ(untouched, 12345);
}

// Random bytes and random mutations of a real response never make the
// parser read outside its buffer (checked under ASan) or return odd values.
TEST(CSNMPWrapperTest, GarbageNeverReadsOutsideTheBuffer) {
  // The fixed seed repeats the same inputs on each run with the same standard library, so a
  // failing round can be reproduced.
  std::mt19937 random(20240613);
  std::uniform_int_distribution<int> byte(0, 255);
  for (int round = 0; round < 4000; ++round) {
    Bytes input;
    // Even rounds use 0 to 95 random bytes, which seldom get past the header. Odd rounds start
    // from a real response, so the parser reaches the inner elements: round % 4 is 1 or 3 there,
    // which overwrites 2 or 4 bytes, possibly the same one twice, and then 0 to 2 bytes are cut
    // from the end.
    if (round % 2 == 0) {
      input.resize(static_cast<size_t>(byte(random) % 96));
      for (auto &b : input) b = static_cast<uint8_t>(byte(random));
    } else {
      input = kSysObjectIdResponse;
      for (int k = 0; k < 1 + round % 4; ++k)
        input[static_cast<size_t>(byte(random)) % input.size()] = static_cast<uint8_t>(byte(random));
      input.resize(input.size() - static_cast<size_t>(byte(random) % 3));
    }
    char oid[24];
    char value[24];
    const int index = round % 3;
    const int type = CSNMPWrapper::ResponseType(input.data(), static_cast<int>(input.size()), index, nullptr,
                                                oid, sizeof(oid));
    EXPECT_GE(type, -1);
    // The array is not initialised, so this check needs the parser to store a terminated text even
    // when it refuses the input.
    EXPECT_LT(std::strlen(oid), sizeof(oid));
    const int data =
        CSNMPWrapper::ResponseData(input.data(), static_cast<int>(input.size()), index, value, sizeof(value));
    // Only for strings and object identifiers is the result a length, which must leave room for
    // the NUL. For a numeric type it is the decoded number and may be larger than the buffer.
    if (type == 4 || type == 6) {
      EXPECT_LT(data, static_cast<int>(sizeof(value)));
    }
  }
}

TEST(CSNMPWrapperTest, CommunityNamesAreCopiedAndTruncated) {
  const std::string longName(700, 'n');
  CSNMPWrapper named(longName.c_str(), "private");
  EXPECT_EQ(named.namesGiven, 1);
  // Names are cut to 639 characters, followed by the NUL.
  EXPECT_EQ(std::strlen(named.publicCommunity), 639u);
  EXPECT_STREQ(named.privateCommunity, "private");

  CSNMPWrapper copy(named);
  // The names are carried over by the copy but namesGiven is not: it is 0 here although the source
  // has 1. Assignment below behaves in the same way.
  EXPECT_EQ(copy.namesGiven, 0);
  EXPECT_STREQ(copy.privateCommunity, "private");

  CSNMPWrapper assigned;
  EXPECT_STREQ(assigned.publicCommunity, "");
  // A null name is stored as an empty string.
  assigned.setCommunityNames("pub", nullptr);
  EXPECT_STREQ(assigned.publicCommunity, "pub");
  EXPECT_STREQ(assigned.privateCommunity, "");
  assigned = named;
  EXPECT_EQ(assigned.namesGiven, 0);
  EXPECT_EQ(std::strlen(assigned.publicCommunity), 639u);

  char text[4] = "abc";
  EXPECT_EQ(CSNMPWrapper::PrintPacket(text, nullptr, 0), 0);
  EXPECT_EQ(CSNMPWrapper::PrintBuffer(text, nullptr, 0), 0);
  EXPECT_STREQ(text, "abc");
}

}  // namespace
