// The walk-up datagrams without sockets: which datagrams the listener acts
// on, and the exact bytes of its answer. The listener itself runs in the
// namespace tests.
#include "communications/commdll/devicediscovery_walkup_internal.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using discovery_detail::BuildWalkupAnswer;
using discovery_detail::ClassifyWalkupDatagram;
using discovery_detail::WalkupKind;

// The string's own size is passed on, so zero bytes inside it count as received bytes, as they
// would in a socket buffer.
WalkupKind Classify(const std::string &bytes) {
  return ClassifyWalkupDatagram(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
}

// Six bytes, five letters and 0x01. Offsets and lengths in the tests below build on this: four
// more bytes reach the ten-byte minimum.
const std::string kPrefix = std::string("vimor") + '\x01';

TEST(DiscoveryWalkupDatagramTest, ClassifiesByPrefixLengthAndType) {
  struct Case {
    std::string bytes;
    WalkupKind kind;
    const char *why;
  };
  const Case cases[] = {
      {kPrefix + "<type>0</type>", WalkupKind::Query, "query"},
      {kPrefix + "<type>2</type><name>lab</name>", WalkupKind::Install, "install request"},
      {kPrefix + "x<type> 2 </type>", WalkupKind::Install, "white space around the number"},
      {kPrefix + "<type>1</type>", WalkupKind::Drop, "an answer, not a request"},
      {kPrefix + "<type>7</type>", WalkupKind::Drop, "unknown type"},
      {kPrefix + "<type></type>", WalkupKind::Drop, "blank type"},
      {kPrefix + "<type>  </type>", WalkupKind::Drop, "blank type"},
      {kPrefix + "<type>x2</type>", WalkupKind::Drop, "not a number"},
      {kPrefix + "<type>-2</type>", WalkupKind::Drop, "signed"},
      {kPrefix + "<type>99999999999</type>", WalkupKind::Drop, "too long a number"},
      {kPrefix + "<type>2", WalkupKind::Drop, "no closing tag"},
      {kPrefix + "2</type>", WalkupKind::Drop, "no opening tag"},
      {kPrefix + "</type>2<type>", WalkupKind::Drop, "closing tag first"},
      {kPrefix + "no type at all", WalkupKind::Drop, "no tags"},
      {std::string("vimor") + '\x02' + "<type>2</type>", WalkupKind::Drop, "0x02 after the letters"},
      {std::string("VIMOR") + '\x01' + "<type>2</type>", WalkupKind::Drop, "prefix compared exactly"},
      {std::string("vimor") + '\x01' + "<t", WalkupKind::Drop, "9 bytes"},
      {kPrefix + std::string(1, '\0') + "<type>2</type>", WalkupKind::Drop, "text ends at the zero byte"},
      {kPrefix + "<type>2</type>" + std::string(1, '\0') + "junk", WalkupKind::Install,
       "bytes after a zero byte"},
      {"", WalkupKind::Drop, "empty"},
  };
  for (const Case &c : cases) EXPECT_EQ(Classify(c.bytes), c.kind) << c.why;
  EXPECT_EQ(ClassifyWalkupDatagram(nullptr, 40), WalkupKind::Drop);
}

TEST(DiscoveryWalkupDatagramTest, TenBytesIsTheShortestDatagramLookedAt) {
  const std::string ten = kPrefix + "<typ";
  ASSERT_EQ(ten.size(), 10u);
  // Long enough, but without a type: dropped for that reason only.
  EXPECT_EQ(Classify(ten), WalkupKind::Drop);
  // The length counts the received bytes, not the text.
  const std::string full = kPrefix + "<type>0</type>";
  // The buffer holds a complete 20-byte query, but only 9 bytes are declared. It would classify as
  // a query if the length were ignored.
  EXPECT_EQ(ClassifyWalkupDatagram(reinterpret_cast<const uint8_t *>(full.data()), 9), WalkupKind::Drop);
}

TEST(DiscoveryWalkupDatagramTest, AnswerBytesAreExact) {
  const std::string answer = BuildWalkupAnswer("alice");
  const std::string expected =
      std::string("vimor") + '\x01' + '\x03' + '3' + "<type>1</type><user>alice</user>" + '\0';
  EXPECT_EQ(answer, expected);
  ASSERT_EQ(answer.size(), 36u + 5u);
  EXPECT_EQ(answer.substr(8, 14), "<type>1</type>");
  EXPECT_EQ(answer.substr(28, 5), "alice");
  EXPECT_EQ(answer.back(), '\0');
}

TEST(DiscoveryWalkupDatagramTest, AnswerUserNameFallbackAndCut) {
  EXPECT_EQ(BuildWalkupAnswer(""), std::string("vimor\x01\x03"
                                               "3<type>1</type><user>WalkupInstall</user>") +
                                       '\0');
  const std::string answer = BuildWalkupAnswer(std::string(400, 'u'));
  EXPECT_EQ(answer.size(), 36u + 256u);
  // A non-ASCII name stays whole multibyte text.
  const std::string accented = BuildWalkupAnswer("j\xc3\xb6rg");
  EXPECT_NE(accented.find("<user>j\xc3\xb6rg</user>"), std::string::npos);
  EXPECT_FALSE(discovery_detail::WalkupUserName().empty());
}

}  // namespace
