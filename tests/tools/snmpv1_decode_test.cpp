// The program's SNMPv1 decoder: every field and value of well-formed
// messages (the library builder's requests included), net-snmp's reading
// of odd numbers, and the reason for each kind of malformed message.
#include "snmpv1_decode.h"

#include <v2coms/snmpwrapper.h>

#include "commdll/snmp_messages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace v2coms_tool {
namespace {

using Bytes = std::string;
using namespace std::string_literals;

using snmp_test::Tlv;

// Builds SNMPv1 messages byte by byte and checks what DecodeSnmpV1Message makes of them, either
// the decoded fields or the reason for refusing. The helpers nest from the inside out: Int and Tlv
// make elements, VarBindOf pairs a name with a value, Response wraps the pairs in a PDU, and
// Message adds version and community. Lengths are worked out on the way, so a malformed case is
// made by handing over bad content or by damaging finished bytes. One test takes its bytes from
// the library's own request builder instead.
Bytes Int(int32_t value) {
  return Tlv(kBerInteger, snmp_test::IntContent<Bytes>(value));
}

// The first byte joins two arcs: 0x2B is 43, or 1 * 40 + 3, giving 1.3. The s suffix keeps the
// final zero byte, which is the last arc, and which a plain literal would lose.
const Bytes kSysLocationName = Tlv(kBerObjectId, "\x2B\x06\x01\x02\x01\x01\x06\x00"s);

Bytes VarBindOf(const Bytes &name, const Bytes &value) {
  return Tlv(kBerSequence, name + value);
}

Bytes Message(const Bytes &pdu, int32_t version = 0, const Bytes &community = "public") {
  return Tlv(kBerSequence, Int(version) + Tlv(kBerOctetString, community) + pdu);
}

// The fields go in the order the PDU prescribes: request-id, error-status, error-index, then the
// list of variables.
Bytes Response(const Bytes &varbinds, int32_t requestId = 7, int32_t status = 0, int32_t index = 0) {
  return Tlv(kPduGetResponse, Int(requestId) + Int(status) + Int(index) + Tlv(kBerSequence, varbinds));
}

bool Decode(const Bytes &bytes, SnmpV1Message &message, std::string &why) {
  return DecodeSnmpV1Message(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size(), message, why);
}

TEST(SnmpV1DecodeTest, ReadsTheHeaderAndEveryValueWhole) {
  // More than 127 bytes can't be stated in a single length byte, so this value also tests the long
  // form of the length.
  const Bytes longText(300, 'x');
  // The Counter64 takes nine bytes because a leading zero keeps its top bit from reading as a
  // sign. In the largest arc each byte gives seven bits: 0x8F brings 15, four bits, and the other
  // four bytes 28 more, which makes 32 bits all set.
  const Bytes varbinds =
      VarBindOf(kSysLocationName, Tlv(kBerIpAddress, "\xC0\x00\x02\x2D"s)) +
      VarBindOf(kSysLocationName, Tlv(kBerOctetString, longText)) +
      VarBindOf(kSysLocationName, Tlv(kBerOctetString, Bytes("cyan\0", 5))) +
      VarBindOf(kSysLocationName, Tlv(kBerCounter64, "\x00\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF"s)) +
      VarBindOf(kSysLocationName, Tlv(kBerTimeTicks, "\x00\xFF\xFF\xFF\xFF"s)) +
      // 1.3.6.1.4.1.4294967295: the largest arc.
      VarBindOf(kSysLocationName, Tlv(kBerObjectId, "\x2B\x06\x01\x04\x01\x8F\xFF\xFF\xFF\x7F")) +
      VarBindOf(kSysLocationName, Tlv(kBerNull, "")) + VarBindOf(kSysLocationName, Tlv(kBerEndOfMibView, ""));
  SnmpV1Message message;
  std::string why;
  // The status and the index differ, so reading them in the wrong order would show.
  ASSERT_TRUE(Decode(Message(Response(varbinds, -123456, 2, 3), 0, "pr1vate"), message, why)) << why;
  EXPECT_EQ(message.version, 0);
  EXPECT_EQ(message.community, "pr1vate");
  EXPECT_EQ(message.pduType, kPduGetResponse);
  EXPECT_EQ(message.requestId, -123456);
  EXPECT_EQ(message.errorStatus, 2);
  EXPECT_EQ(message.errorIndex, 3);
  ASSERT_EQ(message.varbinds.size(), 8u);
  EXPECT_EQ(message.varbinds[0].name, (OidArcs{1, 3, 6, 1, 2, 1, 1, 6, 0}));
  EXPECT_EQ(message.varbinds[0].value.tag, kBerIpAddress);
  EXPECT_EQ(message.varbinds[0].value.bytes, "\xC0\x00\x02\x2D"s);
  EXPECT_EQ(message.varbinds[1].value.bytes, longText);
  EXPECT_EQ(message.varbinds[2].value.bytes, Bytes("cyan\0", 5));
  EXPECT_EQ(message.varbinds[3].value.counter64, 0xFFFFFFFFFFFFFFFFu);
  EXPECT_EQ(message.varbinds[4].value.number, 4294967295);
  EXPECT_EQ(message.varbinds[5].value.arcs, (OidArcs{1, 3, 6, 1, 4, 1, 4294967295u}));
  EXPECT_EQ(message.varbinds[6].value.tag, kBerNull);
  EXPECT_EQ(message.varbinds[7].value.tag, kBerEndOfMibView);
}

// net-snmp keeps 32 bits of wider numbers and sign-extends unsigned ones
// whose first byte has its top bit set; the decoder reads them the same.
TEST(SnmpV1DecodeTest, NumbersAsNetSnmpReadsThem) {
  struct Case {
    const char *name;
    uint8_t tag;
    Bytes content;
    int64_t number;
  };
  // FE 00 00 00 05 is negative; its low 32 bits, 5, are taken as the amount and the sign is put
  // back, giving -5. The one-byte counter 80 is extended to FFFFFF80, which is 4294967168, whereas
  // a leading zero byte prevents this and 80000000 stays 2147483648.
  const Case cases[] = {
      {"MinusOne", kBerInteger, "\xFF", -1},
      {"Int32Min", kBerInteger, "\x80\x00\x00\x00"s, -2147483648LL},
      {"FiveByteIntegerCutTo32Bits", kBerInteger, "\x01\x00\x00\x00\x05"s, 5},
      {"WideNegativeInteger", kBerInteger, "\xFE\x00\x00\x00\x05"s, -5},
      {"CounterWithLeadingZero", kBerCounter32, "\x00\x80\x00\x00\x00"s, 2147483648LL},
      {"CounterWithTopBitSet", kBerCounter32, "\x80", 4294967168LL},
      {"GaugeNineBytes", kBerGauge32, "\x00\x01\x00\x00\x00\x00\x00\x00\x02"s, 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    SnmpV1Message message;
    std::string why;
    ASSERT_TRUE(Decode(Message(Response(VarBindOf(kSysLocationName, Tlv(c.tag, c.content)))), message, why))
        << why;
    ASSERT_EQ(message.varbinds.size(), 1u);
    EXPECT_EQ(message.varbinds[0].value.number, c.number);
  }
}

TEST(SnmpV1DecodeTest, ReadsTheRequestsTheLibraryBuilds) {
  uint8_t buffer[512];
  // The null pointer ends the list for the builder, so two variables are expected.
  const char *oids[] = {"1.3.6.1.2.1.1.5.0", "1.3.6.1.2.1.43.11.1.1.9.1.1", nullptr};
  const int length = CSNMPWrapper::BuildGetNextRequestMulti(buffer, sizeof(buffer), "public", oids, 99);
  // The length has to be positive before it is cast to size_t, where a negative number would
  // become a huge one.
  ASSERT_GT(length, 0);
  SnmpV1Message message;
  std::string why;
  ASSERT_TRUE(DecodeSnmpV1Message(buffer, static_cast<size_t>(length), message, why)) << why;
  EXPECT_EQ(message.pduType, kPduGetNextRequest);
  EXPECT_EQ(message.requestId, 99);
  EXPECT_EQ(message.community, "public");
  ASSERT_EQ(message.varbinds.size(), 2u);
  EXPECT_EQ(message.varbinds[1].name, (OidArcs{1, 3, 6, 1, 2, 1, 43, 11, 1, 1, 9, 1, 1}));
  // A request asks for values, so its variables carry Null in their place.
  EXPECT_EQ(message.varbinds[1].value.tag, kBerNull);
}

TEST(SnmpV1DecodeTest, RefusesMalformedMessagesWithTheirReason) {
  const Bytes good = VarBindOf(kSysLocationName, Tlv(kBerOctetString, "abc"));
  Bytes overrun = Message(Response(good));
  // The message ends with the length 3 and the letters abc, so the fourth byte from the end is
  // that length. The outer lengths stay right, and only the innermost element runs over.
  overrun[overrun.size() - 4] = 0x7F;  // the string claims 127 bytes
  Bytes tooManyArcs = "\x2B";
  // 0x2B stands for two arcs, so 127 more make 129, one above the limit.
  for (int i = 0; i < 127; ++i) tooManyArcs.push_back(1);
  struct Case {
    const char *name;
    Bytes bytes;
    const char *why;
  };
  // Cutting the message at 20 bytes leaves an outer length that promises more than is there. 0x80
  // as a length means indefinite, and 0x85 announces five length bytes. The arc 90 80 80 80 00 is
  // 16 * 2^28, or 2^32, one too many, and 0x86 has its top bit set, which promises another byte.
  // An INTEGER of nine bytes is refused, although the nine-byte gauge with a leading zero above is
  // read.
  const Case cases[] = {
      {"Empty", "", "empty"},
      {"NotASequence", Tlv(kBerOctetString, "x"), "tag 0x04, not 0x30"},
      {"LengthOverrunsTheDatagram", Message(Response(good)).substr(0, 20), "longer than the bytes"},
      {"ValueOverrunsItsVariable", overrun, "longer than the bytes"},
      {"IndefiniteLength", "\x30\x80\x00\x00"s, "indefinite"},
      {"FiveLengthBytes", "\x30\x85\x00\x00\x00\x00\x01"s, "more than 4 bytes"},
      {"BytesAfterTheMessage", Message(Response(good)) + "z", "1 bytes follow the message"},
      {"UnknownValueType", Message(Response(VarBindOf(kSysLocationName, Tlv(0x09, "x")))),
       "unknown type 0x09"},
      {"ShortIpAddress", Message(Response(VarBindOf(kSysLocationName, Tlv(kBerIpAddress, "\x01\x02\x03")))),
       "IpAddress of 3 bytes"},
      {"ArcAbove32Bits",
       Message(Response(VarBindOf(Tlv(kBerObjectId, "\x2B\x90\x80\x80\x80\x00"s), Tlv(kBerNull, "")))),
       "above 4294967295"},
      {"OidEndsInsideAnArc", Message(Response(VarBindOf(Tlv(kBerObjectId, "\x2B\x86"), Tlv(kBerNull, "")))),
       "ends inside an arc"},
      {"MoreThan128Arcs", Message(Response(VarBindOf(Tlv(kBerObjectId, tooManyArcs), Tlv(kBerNull, "")))),
       "more than 128 arcs"},
      {"NineByteInteger", Message(Response(VarBindOf(kSysLocationName, Tlv(kBerInteger, Bytes(9, '\1'))))),
       "INTEGER of 9 bytes"},
      {"EmptyRequestId",
       Message(Tlv(kPduGetResponse, Tlv(kBerInteger, "") + Int(0) + Int(0) + Tlv(kBerSequence, ""))),
       "the request-id is an INTEGER of 0 bytes"},
      {"TrapPdu", Message(Tlv(0xA4, "")), "PDU type 0xA4"},
      {"VariableWithoutValue", Message(Response(Tlv(kBerSequence, kSysLocationName))),
       "before a variable's value"},
      {"BytesAfterAValue", Message(Response(Tlv(kBerSequence, kSysLocationName + Tlv(kBerNull, "") + "x"))),
       "bytes after its value"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    SnmpV1Message message;
    std::string why;
    EXPECT_FALSE(Decode(c.bytes, message, why));
    // The expected text is only a part of the reason, so the wording around it may change.
    EXPECT_NE(why.find(c.why), std::string::npos) << why;
  }
}

}  // namespace
}  // namespace v2coms_tool
