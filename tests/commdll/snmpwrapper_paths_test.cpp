// The SNMPv1 codec's fast paths against the plain paths they stand in for:
// the same bytes through both, the same answer required (the header
// readers, the OID text writers, the OID checks and the OID builders).
#include "communications/commdll/snmpwrapper_internal.h"

#include "commdll/snmp_messages.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

using snmp_test::Cat;
using snmp_test::Tlv;

// The content bytes of an OID name through both writers, each into a
// buffer of exactly capacity bytes.
struct Encoded {
  int nLength;
  Bytes bytes;
};

Encoded Encode(int (*encode)(const char *, uint8_t *, size_t), const std::string &text, size_t capacity) {
  Bytes buffer(capacity + 1, 0xEE);
  const int n = encode(text.c_str(), buffer.data(), capacity);
  // Nothing may be written past the capacity.
  EXPECT_EQ(buffer[capacity], 0xEE) << text;
  buffer.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return {n, buffer};
}

void ExpectSameEncoding(const std::string &text) {
  const Encoded plain = Encode(detail::EncodeObjectIdPlain, text, 4096);
  const Encoded fast = Encode(detail::EncodeObjectIdFast, text, 4096);
  ASSERT_GT(plain.nLength, 0) << text;
  EXPECT_EQ(fast.nLength, plain.nLength) << text;
  EXPECT_EQ(fast.bytes, plain.bytes) << text;
  // Too small by any amount: both refuse; exactly enough: both write it.
  for (size_t capacity :
       {size_t{0}, static_cast<size_t>(plain.nLength) - 1, static_cast<size_t>(plain.nLength)}) {
    EXPECT_EQ(Encode(detail::EncodeObjectIdFast, text, capacity).nLength,
              Encode(detail::EncodeObjectIdPlain, text, capacity).nLength)
        << text << " into " << capacity;
  }
}

std::string RandomText(std::mt19937 &random, const char *alphabet, size_t maxChars) {
  const size_t alphabetSize = std::strlen(alphabet);
  std::string text(random() % (maxChars + 1), '.');
  for (char &c : text) c = alphabet[random() % alphabetSize];
  return text;
}

TEST(CSNMPWrapperPathsTest, BothOidWritersGiveTheSameBytes) {
  const char *const kTexts[] = {
      "1.3.6.1.2.1.1.2.0",
      "1.3.6.1.4.1.8072.3.2.10",
      "",
      "1",
      ".1.3",
      "1.3.",
      "1..3",
      "1.3.128",
      "1.3.4294967295",
      "1.3.4294967296",  // arcs are taken modulo 2^32
      "1.3.99999999999999",
      "2.100.3",
      "9.9.9.9.9.9.9.9",
      "1.3.6.1.2.1.1.2.0.1.2.3.4.5.6.7.8.9",
      "1.3.6.1.2.1.43.11.1.1.9.1.1",
      "1.3.-1",     // other characters count as digits of their own value
      "1.3.a.b.c",  // the same
      "1.3.6.1x",
      "1.3.6.12.4.5.6.7.8",
      "1.3.6.1.2.1.1.2.0.",
  };
  for (const char *text : kTexts) ExpectSameEncoding(text);

  // Around the fast writer's limit of arcs, where it hands over to the
  // plain one, with one-digit and longer arcs.
  for (size_t arcs : {3u, 4u, 5u, 62u, 63u, 64u, 65u, 66u, 70u, 200u}) {
    for (const char *arc : {"5", "300", "12"}) {
      std::string text = "1.3";
      for (size_t i = 2; i < arcs; ++i) text += std::string(".") + arc;
      ExpectSameEncoding(text);
    }
  }

  // Texts of digits and dots in any order, and with stray characters.
  std::mt19937 random(20270102);
  for (int i = 0; i < 3000; ++i) ExpectSameEncoding(RandomText(random, "0123456789..........", 90));
  for (int i = 0; i < 1000; ++i) ExpectSameEncoding(RandomText(random, "01289.-a/:\x80\xff", 40));
}

// Both readers of a GetResponse's header: whenever the fast one reads a
// header, the plain one reads the same request-id and list; and the fast
// one reads the form agents write.
void ExpectSameHeader(const Bytes &message, bool fastReads) {
  const detail::ResponseHeader fast = detail::ReadResponseHeaderFast(message.data(), message.size());
  const detail::ResponseHeader plain = detail::ReadResponseHeaderPlain(message.data(), message.size());
  if (fastReads) {
    EXPECT_TRUE(fast.bRead);
  }
  if (!fast.bRead) return;
  ASSERT_TRUE(plain.bRead);
  EXPECT_EQ(fast.nRequestId, plain.nRequestId);
  EXPECT_EQ(fast.pList, plain.pList);
  EXPECT_EQ(fast.nListBytes, plain.nListBytes);
}

struct HeaderShape {
  Bytes version{0x02, 0x01, 0x00};
  uint8_t communityTag = 0x04;
  std::string community = "public";
  Bytes requestId{0x02, 0x04, 0x12, 0x34, 0x56, 0x78};
  Bytes errors{0x02, 0x01, 0x00, 0x02, 0x01, 0x00};
  bool bLongLengths = false;
  bool bUsualForm = true;  // the form the fast reader takes
};

Bytes Message(const HeaderShape &shape) {
  const Bytes name{0x06, 0x08, 0x2B, 0x06, 0x01, 0x02, 0x01, 0x01, 0x02, 0x00};
  const Bytes list = Tlv(0x30, Tlv(0x30, Cat({name, Bytes{0x05, 0x00}})), shape.bLongLengths);
  const Bytes pdu = Tlv(0xA2, Cat({shape.requestId, shape.errors, list}), shape.bLongLengths);
  const Bytes community = Tlv(shape.communityTag, Bytes(shape.community.begin(), shape.community.end()));
  return Tlv(0x30, Cat({shape.version, community, pdu}), shape.bLongLengths);
}

TEST(CSNMPWrapperPathsTest, BothHeaderReadersAgree) {
  std::vector<HeaderShape> shapes(10);
  shapes[1].requestId = {0x02, 0x01, 0x7F};
  shapes[2].requestId = {0x02, 0x05, 0x00, 0xFF, 0xFF, 0xFF, 0xFF};
  shapes[3].requestId = {0x02, 0x02, 0xFF, 0x01};
  shapes[4].community = std::string(80, 'c');  // the message still below 128 bytes
  shapes[5].bLongLengths = true;
  shapes[5].bUsualForm = false;
  shapes[6].communityTag = 0x80;
  shapes[6].bUsualForm = false;
  shapes[7].version = {0x02, 0x02, 0x00, 0x00};
  shapes[7].bUsualForm = false;
  shapes[8].errors = {0x02, 0x02, 0x00, 0x00, 0x02, 0x01, 0x00};
  shapes[8].bUsualForm = false;
  shapes[9].community.clear();
  for (const HeaderShape &shape : shapes) {
    const Bytes message = Message(shape);
    ExpectSameHeader(message, shape.bUsualForm);
    // Every cut of the message, and every byte changed to a few values
    // that matter to the readers (tags, long-length marks, zero, ones).
    for (size_t length = 0; length < message.size(); ++length) {
      ExpectSameHeader(Bytes(message.begin(), message.begin() + static_cast<std::ptrdiff_t>(length)), false);
    }
    for (size_t i = 0; i < message.size(); ++i) {
      for (uint8_t value : {0x00, 0x01, 0x02, 0x04, 0x30, 0x7F, 0x80, 0x81, 0xA2, 0xFF}) {
        Bytes changed = message;
        changed[i] = value;
        ExpectSameHeader(changed, false);
      }
    }
  }
}

// Both OID text writers (the fast one where it applies) and both checks.
void ExpectSameText(const Bytes &content) {
  ASSERT_FALSE(content.empty());
  EXPECT_EQ(detail::ValidObjectIdFast(content.data(), content.size()),
            detail::ValidObjectIdPlain(content.data(), content.size()));
  std::string plain(8 * content.size() + 16, '\0');
  const int plainChars =
      detail::ObjectIdToTextPlain(content.data(), content.size(), plain.data(), plain.size());
  EXPECT_EQ(plainChars >= 0, detail::ValidObjectIdPlain(content.data(), content.size()));
  if (content.size() > detail::kFastObjectIdBytes) return;
  // Exactly the room the fast writer asks for, so a write past it shows.
  const size_t room = detail::kMaxOidCharsPerByte * content.size() + 1;
  std::string fast(room + 1, '\x7F');
  const int fastChars = detail::ObjectIdToTextFast(content.data(), content.size(), fast.data());
  EXPECT_EQ(fast[room], '\x7F');
  EXPECT_EQ(fastChars, plainChars);
  if (plainChars >= 0 && fastChars == plainChars) {
    EXPECT_EQ(std::string(fast.c_str()), std::string(plain.c_str()));
  }
}

TEST(CSNMPWrapperPathsTest, BothOidTextWritersAndChecksAgree) {
  const Bytes kContents[] = {
      {0x2B, 0x06, 0x01, 0x02, 0x01, 0x01, 0x02, 0x00},              // 1.3.6.1.2.1.1.2.0
      {0x2B, 0x06, 0x01, 0x04, 0x01, 0xBF, 0x08, 0x03, 0x02, 0x0A},  // 1.3.6.1.4.1.8072.3.2.10
      {0x2B},
      {0x00},
      {0xFF},
      {0x2B, 0x06, 0x01, 0x02, 0x01},                    // the prefix alone
      {0x2B, 0x06, 0x01, 0x02},                          // one byte short of it
      {0x2B, 0x06, 0x01, 0x03, 0x01, 0x05},              // another prefix
      {0x2B, 0x09, 0x0A, 0x63, 0x64, 0x7F, 0x80, 0x00},  // 9, 10, 99, 100, 127, 128
      {0x2B, 0x8F, 0xFF, 0xFF, 0xFF, 0x7F},              // 4294967295
      {0x2B, 0x90, 0x80, 0x80, 0x80, 0x00},              // above 32 bits
      {0x2B, 0x81},                                      // ends inside a sub-identifier
      {0x2B, 0x01, 0x02, 0x03, 0x81},
      {0x2B, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01},  // leading 0x80 bytes
      {0x2B, 0xCE, 0x0F, 0x01, 0x02, 0x03},        // 9999
      {0x2B, 0x87, 0x67, 0x01},                    // 999
      {0x2B, 0x80, 0x64},                          // 100 in two bytes
  };
  for (const Bytes &content : kContents) ExpectSameText(content);

  // Every length up to past the fast writer's limit, of small arcs, of
  // arcs of every size and of any bytes.
  std::mt19937 random(20270102);
  for (size_t length = 1; length <= detail::kFastObjectIdBytes + 8; ++length) {
    for (int round = 0; round < 60; ++round) {
      Bytes content(length);
      for (uint8_t &byte : content) {
        switch (round % 3) {
          case 0:
            byte = static_cast<uint8_t>(random() % 10);
            break;
          case 1:
            byte = static_cast<uint8_t>(random() % 0x80);
            break;
          default:
            byte = static_cast<uint8_t>(random());
            break;
        }
      }
      // Sub-identifiers of several bytes end with a byte below 0x80.
      if (round % 5 == 4) content.back() &= 0x7F;
      ExpectSameText(content);
    }
  }
}

}  // namespace
