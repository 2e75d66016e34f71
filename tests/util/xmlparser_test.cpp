// MicrosoftXmlParser and XmlDomNode: lookups by name and index, prefixes,
// text values, malformed input and document type declarations.
#include <v2util/xmlparser.h>

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace {

// A sign-in step as the cloud service sends it.
constexpr const char *kAuthenticationStep =
    "<AuthenticationResponse xmlns=\"http://example.test/cloud\" "
    "xmlns:i=\"http://www.w3.org/2001/XMLSchema-instance\">"
    "<Alert i:nil=\"true\"/>"
    "<Description>Sign in</Description>"
    "<IsStep>true</IsStep>"
    "<UIParamGroups>"
    "<UIParamGroup><Description>Account</Description><UIParams>"
    "<UIParam><DictionaryName>email</DictionaryName><Label>E-mail</Label></UIParam>"
    "<UIParam><DictionaryName>password</DictionaryName><IsSecure>true</IsSecure></UIParam>"
    "</UIParams></UIParamGroup>"
    "<UIParamGroup><Description>Company</Description><UIParams>"
    "<UIParam><DictionaryName>companyid</DictionaryName></UIParam>"
    "</UIParams></UIParamGroup>"
    "</UIParamGroups>"
    "</AuthenticationResponse>";

// A missing node gives empty text here, so a failed lookup shows up as a wrong value and not as a
// crash.
CVString Text(const XmlDomNode &node) {
  return node.GetTextValue();
}

class CXmlParserTest : public ::testing::Test {
 protected:
  // The returned node refers to the document held by m_parser, so it is used before that parser
  // reads anything else. A failed parse is recorded and returns an empty node, because a function
  // with a result cannot use ASSERT.
  XmlDomNode Parse(const std::string &xml) {
    EXPECT_TRUE(m_parser.parse(xml)) << xml;
    return m_parser.getDocumentElement();
  }
  // The first argument is only the name that GetName returns; false drops text made of white space
  // alone.
  MicrosoftXmlParser m_parser{u"CloudPrintAPIResponse", false};
};

TEST_F(CXmlParserTest, FindsNthElementInDocumentOrderAtAnyDepth) {
  const XmlDomNode root = Parse(kAuthenticationStep);
  ASSERT_TRUE(root.IsValid());
  EXPECT_EQ(root.GetName(), CVString(u"AuthenticationResponse"));

  // Below the root, "Description" counts the groups' descriptions too.
  EXPECT_EQ(Text(root.FindNamedChildElementNodeRecursive(u"Description", 0)), CVString(u"Sign in"));
  // Index 0 is the step's own description. The groups follow in document order although they lie
  // deeper, so index 1 is Account and index 2 is Company.
  EXPECT_EQ(Text(root.FindNamedChildElementNodeRecursive(u"Description", 1)), CVString(u"Account"));
  EXPECT_EQ(Text(root.FindNamedChildElementNodeRecursive(u"Description", 2)), CVString(u"Company"));
  EXPECT_FALSE(root.FindNamedChildElementNodeRecursive(u"Description", 3));

  // The loops of the sign-in reader: groups, then fields below each group.
  const char16_t *const kExpected[2][3] = {{u"email", u"password", nullptr},
                                           {u"companyid", nullptr, nullptr}};
  int groups = 0;
  // The loop has no count to go by and ends at the first index without a node, as a caller would
  // do it.
  for (int n = 0;; ++n) {
    const XmlDomNode group = root.FindNamedChildElementNodeRecursive(u"UIParamGroup", n);
    if (!group) break;
    // A surplus group must stop the test here, before n indexes past the two rows of kExpected.
    ASSERT_LT(n, 2);
    ++groups;
    int fields = 0;
    for (int m = 0;; ++m) {
      // The search covers only the subtree of this group, so the index starts again at 0. The
      // field companyid is UIParam 2 seen from the root but UIParam 0 seen from the second group.
      const XmlDomNode field = group.FindNamedChildElementNodeRecursive(u"UIParam", m);
      if (!field) break;
      // The null entries mark the end of a row, so a surplus field stops the test before a null
      // pointer is turned into a string.
      ASSERT_NE(kExpected[n][m], nullptr);
      EXPECT_EQ(Text(field.FindNamedChildElementNodeRecursive(u"DictionaryName", 0)),
                CVString(kExpected[n][m]));
      ++fields;
    }
    EXPECT_EQ(fields, n == 0 ? 2 : 1);
  }
  EXPECT_EQ(groups, 2);
}

TEST_F(CXmlParserTest, LookupExcludesTheNodeItselfAndMissesCleanly) {
  const XmlDomNode root = Parse(kAuthenticationStep);
  // The search starts below the node it is called on. The root element is therefore missed from
  // itself but found from the document node, with the same handle.
  EXPECT_FALSE(root.FindNamedChildElementNodeRecursive(u"AuthenticationResponse", 0));
  EXPECT_EQ(
      m_parser.getDocument().FindNamedChildElementNodeRecursive(u"AuthenticationResponse", 0).GetHandle(),
      root.GetHandle());

  struct Case {
    const char16_t *name;
    int n;
  };
  // UIParam occurs three times, so index 3 is one past the end. The last two rows show that case
  // matters and that the start of a name is not enough.
  constexpr Case kMisses[] = {
      {u"PasswordReset", 0}, {u"UIParam", 3}, {u"Description", -1}, {u"", 0},
      {u"description", 0},   {u"UIPara", 0},
  };
  for (const Case &c : kMisses) {
    SCOPED_TRACE(v2util::Narrow(c.name));
    const XmlDomNode found = root.FindNamedChildElementNodeRecursive(c.name, c.n);
    EXPECT_FALSE(found.IsValid());
    EXPECT_TRUE(found.GetTextValue().IsEmpty());
    // A lookup on a missing node gives another missing node, so calls can be chained and only the
    // final result checked.
    EXPECT_FALSE(found.FindNamedChildElementNodeRecursive(u"Label", 0));
  }
  // An empty element is found and has empty text.
  const XmlDomNode alert = root.FindNamedChildElementNodeRecursive(u"Alert", 0);
  ASSERT_TRUE(alert);
  EXPECT_TRUE(alert.GetTextValue().IsEmpty());
}

TEST_F(CXmlParserTest, MatchesLocalNamesWhateverThePrefix) {
  const XmlDomNode root = Parse(
      "<s:Envelope xmlns:s=\"urn:s\" xmlns:a=\"urn:a\" xmlns:b=\"urn:b\"><s:Body>"
      "<a:Token>first</a:Token><b:Token>second</b:Token><Token>third</Token>"
      "</s:Body></s:Envelope>");
  struct Case {
    const char16_t *name;
    int n;
    const char16_t *text;  // null: none expected
  };
  // A name without a prefix matches local names and counts across prefixes, so Token 1 is the
  // element b:Token. A name with a prefix must match as written, so a:Token has no index 1. Body
  // has no text of its own and returns that of its three children joined.
  constexpr Case kCases[] = {
      {u"Token", 0, u"first"},   {u"Token", 1, u"second"},          {u"Token", 2, u"third"},
      {u"a:Token", 0, u"first"}, {u"a:Token", 1, nullptr},          {u"b:Token", 0, u"second"},
      {u"c:Token", 0, nullptr},  {u"Body", 0, u"firstsecondthird"},
  };
  for (const Case &c : kCases) {
    SCOPED_TRACE(v2util::Narrow(c.name) + " " + std::to_string(c.n));
    const XmlDomNode found = root.FindNamedChildElementNodeRecursive(c.name, c.n);
    // This must stop the test on a mismatch, since the text is compared only when a node is
    // expected.
    ASSERT_EQ(found.IsValid(), c.text != nullptr);
    if (c.text) {
      EXPECT_EQ(found.GetTextValue(), CVString(c.text));
    }
  }
  EXPECT_EQ(root.FindNamedChildElementNodeRecursive(u"Token", 1).GetName(), CVString(u"b:Token"));
}

TEST_F(CXmlParserTest, TextValueReplacesEntitiesAndJoinsSections) {
  struct Case {
    const char *xml;
    const char16_t *text;
  };
  // Inside a CDATA section nothing is replaced, so &amp; keeps all five characters there but
  // becomes one & in ordinary text. Text from nested elements is joined in document order. A
  // carriage return with line feed becomes a single line feed, and a leading byte order mark is
  // not part of the content.
  const Case kCases[] = {
      {"<r><v>Tom &amp; Jerry &lt;3 &gt; &quot;x&quot; &apos;y&apos;</v></r>", u"Tom & Jerry <3 > \"x\" 'y'"},
      {"<r><v>&#65;&#x42;&#x20AC;</v></r>", u"AB\u20AC"},
      {"<r><v>a<![CDATA[<b>&amp;]]>c</v></r>", u"a<b>&amp;c"},
      {"<r><v>one <i>two</i> three</v></r>", u"one two three"},
      {"<r><v>line1\r\nline2</v></r>", u"line1\nline2"},
      {"<r><v>  padded  </v></r>", u"  padded  "},
      {"<r><v>Z\xC3\xBCrich</v></r>", u"Z\u00FCrich"},
      {"<r><v>caf\xE9</v></r>", u"caf\u00E9"},  // not UTF-8: read as Latin-1
      {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r><v>caf\xE9</v></r>", u"caf\u00E9"},
      {"\xEF\xBB\xBF<r><v>bom</v></r>", u"bom"},
  };
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.xml);
    const XmlDomNode root = Parse(c.xml);
    EXPECT_EQ(root.FindNamedChildElementNodeRecursive(u"v", 0).GetTextValue(), CVString(c.text));
  }
}

TEST_F(CXmlParserTest, WhiteSpaceOnlyTextDependsOnTheFlag) {
  const std::string xml = "<r><v>  </v><w> x </w></r>";
  MicrosoftXmlParser keeping(u"keep", true);
  ASSERT_TRUE(keeping.parse(xml));
  EXPECT_EQ(keeping.getDocumentElement().FindNamedChildElementNodeRecursive(u"v", 0).GetTextValue(),
            CVString(u"  "));
  const XmlDomNode root = Parse(xml);
  EXPECT_TRUE(root.FindNamedChildElementNodeRecursive(u"v", 0).GetTextValue().IsEmpty());
  // The flag concerns text that is white space throughout; padding around other characters is kept
  // in either mode.
  EXPECT_EQ(root.FindNamedChildElementNodeRecursive(u"w", 0).GetTextValue(), CVString(u" x "));
}

TEST_F(CXmlParserTest, MalformedInputFailsAndLeavesNoDocument) {
  // The last row passes its length because the string has a zero byte in the middle: 3 + 1 + 4 =
  // 8. Built from the pointer alone it would end after the first tag and repeat an earlier case.
  const std::string kMalformed[] = {
      "",
      "not xml at all",
      "<a>",
      "<a></b>",
      "<a><b></a></b>",
      "<a",
      "</a>",
      "<a x=\"1></a>",
      "<?xml version=\"1.0\"?>",
      "<!-- only a comment -->",
      std::string("<a>\0</a>", 8),
  };
  for (const std::string &xml : kMalformed) {
    SCOPED_TRACE(xml);
    // A successful parse comes first, so that a document left over from it would be noticed after
    // the failure.
    ASSERT_TRUE(m_parser.parse(std::string("<ok/>")));
    EXPECT_FALSE(m_parser.parse(xml));
    EXPECT_FALSE(m_parser.getDocument());
    EXPECT_FALSE(m_parser.getDocumentElement());
    EXPECT_FALSE(m_parser.GetErrorDescription().IsEmpty());
  }
  // The length says ten bytes, but there is no memory behind them, so the pointer must be checked
  // before any reading.
  EXPECT_FALSE(m_parser.parse(nullptr, 10));
}

TEST_F(CXmlParserTest, DocumentTypeEntitiesAreNeverExpanded) {
  struct Case {
    const char *xml;
    const char16_t *text;
  };
  // A reference to a declared entity stays in the text as it was written. The last row would
  // otherwise grow tenfold at each step: a has 10 characters, b 100 and c 1000. The third row
  // parses although its external declaration lies at an address on the local host.
  constexpr Case kCases[] = {
      {"<!DOCTYPE r [<!ENTITY x \"boom\">]><r><v>&x;</v></r>", u"&x;"},
      {"<!DOCTYPE r [<!ENTITY ext SYSTEM \"file:///etc/passwd\">]><r><v>&ext;</v></r>", u"&ext;"},
      {"<!DOCTYPE r SYSTEM \"http://127.0.0.1:9/r.dtd\"><r><v>plain</v></r>", u"plain"},
      {"<!DOCTYPE r [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
       "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">]><r><v>&c;</v></r>",
       u"&c;"},
  };
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.xml);
    const XmlDomNode root = Parse(c.xml);
    ASSERT_TRUE(root);
    EXPECT_EQ(root.GetName(), CVString(u"r"));
    EXPECT_EQ(root.FindNamedChildElementNodeRecursive(u"v", 0).GetTextValue(), CVString(c.text));
    // The declaration is not part of the tree.
    EXPECT_FALSE(m_parser.getDocument().FindNamedChildElementNodeRecursive(u"ENTITY", 0));
  }
}

TEST_F(CXmlParserTest, ParsesWideTextWhateverItsDeclarationSays) {
  // The declaration describes the encoding of bytes, but this text is already held in 16-bit
  // units, so its accented and Chinese characters must come through unchanged.
  const CVString text(u"<?xml version=\"1.0\" encoding=\"UTF-16\"?><r><v>\u00C9t\u00E9 \u4E2D</v></r>");
  ASSERT_TRUE(m_parser.parse(text));
  EXPECT_EQ(m_parser.getDocumentElement().FindNamedChildElementNodeRecursive(u"v", 0).GetTextValue(),
            CVString(u"\u00C9t\u00E9 \u4E2D"));
}

TEST_F(CXmlParserTest, ParsesAByteBufferAsReceived) {
  ByteBuffer reply;
  // The view has no terminating zero, so the parser has to go by the size of the buffer.
  reply.append(
      std::string_view("<Error><Detail>Bad &amp; worse</Detail><VmrErrorCode>7</VmrErrorCode></Error>"));
  ASSERT_TRUE(m_parser.parse(reply));
  const XmlDomNode root = m_parser.getDocumentElement();
  EXPECT_EQ(root.FindNamedChildElementNodeRecursive(u"Detail", 0).GetTextValue(), CVString(u"Bad & worse"));
  EXPECT_EQ(root.FindNamedChildElementNodeRecursive(u"VmrErrorCode", 0).GetTextValue(), CVString(u"7"));
  EXPECT_FALSE(m_parser.parse(ByteBuffer()));
}

TEST_F(CXmlParserTest, RefusesDocumentAboveTheLimit) {
  std::string big = "<r>";
  // The content alone fills the limit, and the two tags add 3 + 4 characters, so the document is 7
  // over it.
  big.append(MicrosoftXmlParser::kMaxDocumentSize, 'x');
  big += "</r>";
  EXPECT_FALSE(m_parser.parse(big));
  EXPECT_FALSE(m_parser.getDocumentElement());
}

TEST_F(CXmlParserTest, DeepNestingIsSearchedWithoutRecursion) {
  // At this depth a function that called itself once per level could use up the stack, both in the
  // lookup and when text is collected.
  constexpr int kDepth = 200000;
  std::string xml;
  for (int i = 0; i < kDepth; ++i) xml += "<d>";
  xml += "<leaf>end</leaf>";
  for (int i = 0; i < kDepth; ++i) xml += "</d>";
  const XmlDomNode root = Parse(xml);
  EXPECT_EQ(root.FindNamedChildElementNodeRecursive(u"leaf", 0).GetTextValue(), CVString(u"end"));
  // The root is the outermost d and is not counted. That leaves 199999 below it, with indexes from
  // 0 to 199998, so kDepth - 2 is the last hit.
  EXPECT_TRUE(root.FindNamedChildElementNodeRecursive(u"d", kDepth - 2));
  EXPECT_FALSE(root.FindNamedChildElementNodeRecursive(u"d", kDepth - 1));
  EXPECT_EQ(root.GetTextValue(), CVString(u"end"));
}

TEST_F(CXmlParserTest, HandlesSurviveAMoveOfTheParser) {
  const XmlDomNode root = Parse(kAuthenticationStep);
  // The handle was taken before the move and must stay valid, so the tree has to pass to the new
  // parser without its nodes being copied or relocated.
  MicrosoftXmlParser moved(std::move(m_parser));
  EXPECT_EQ(moved.GetName(), CVString(u"CloudPrintAPIResponse"));
  EXPECT_EQ(moved.getDocumentElement().GetHandle(), root.GetHandle());
  EXPECT_EQ(root.FindNamedChildElementNodeRecursive(u"IsStep", 0).GetTextValue(), CVString(u"true"));
  // The moved-from parser is empty but usable.
  EXPECT_FALSE(m_parser.getDocument());
  EXPECT_TRUE(m_parser.parse(std::string("<again/>")));
}

TEST(CXmlDomNodeTest, DefaultHandleIsNone) {
  const XmlDomNode none;
  EXPECT_FALSE(none);
  EXPECT_FALSE(none.FindNamedChildElementNodeRecursive(u"a", 0));
  EXPECT_TRUE(none.GetTextValue().IsEmpty());
  EXPECT_TRUE(none.GetName().IsEmpty());
  // Before the first parse a parser is in the same state as after a failed one: it has no document
  // and no root element.
  const MicrosoftXmlParser fresh(u"Don't know", false);
  EXPECT_FALSE(fresh.getDocument());
  EXPECT_FALSE(fresh.getDocumentElement());
}

}  // namespace
