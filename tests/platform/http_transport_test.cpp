// The HTTP transport's parts that need no server: the response head parser
// (status lines, fields, Content-Length, the bounds), request options set
// and read back, the handle checks, the host rules and the user's proxy
// configuration.
#include <platform/http_transport.h>

#include "common/scoped_environment.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using platform::HttpResponseHead;
using LineResult = HttpResponseHead::LineResult;

// Feeds lines (each given without its CRLF, which is added) and returns the
// result of the last one.
LineResult Feed(HttpResponseHead &head, const std::vector<std::string> &lines) {
  // Earlier results are overwritten, so a caller sees only the last one. An empty list gives
  // Continue, and a test that cares about a line in the middle has to call AddLine itself.
  LineResult result = LineResult::Continue;
  for (const std::string &line : lines) result = head.AddLine(line + "\r\n");
  return result;
}

// A refused status line must give Invalid exactly; any other result that is not Continue fails the
// case as well.
TEST(HttpResponseHeadTest, StatusLinesAreReadOrRefused) {
  struct Case {
    const char *line;
    bool valid;
    uint32_t status;
  };
  // The code must be three digits after a single space, and 099 is refused although it has three.
  // The reason text may be missing or empty, the version may lack its minor part, and "HTTP" must
  // be in upper case.
  const Case kCases[] = {
      {"HTTP/1.1 200 OK", true, 200},
      {"HTTP/1.0 404 Not Found", true, 404},
      {"HTTP/2 204", true, 204},
      {"HTTP/1.1 599 ", true, 599},
      {"HTTP/1.1 200", true, 200},
      {"HTTP/1.1 099 Low", false, 0},
      {"HTTP/1.1 20 Short", false, 0},
      {"HTTP/1.1 2000 Long", false, 0},
      {"HTTP/1.1 20x Letters", false, 0},
      {"HTTP/1.1  200 Two spaces", false, 0},
      {"HTTP/x.1 200 OK", false, 0},
      {"http/1.1 200 OK", false, 0},
      {"ICY 200 OK", false, 0},
      {"Content-Length: 3", false, 0},
      {"HTTP/", false, 0},
  };
  for (const Case &c : kCases) {
    // A new head for each case, since a status line is only expected at the start of a block.
    HttpResponseHead head;
    const LineResult result = head.AddLine(std::string(c.line) + "\r\n");
    EXPECT_EQ(result == LineResult::Continue, c.valid) << c.line;
    if (c.valid) {
      EXPECT_EQ(head.StatusCode(), c.status) << c.line;
    } else {
      EXPECT_EQ(result, LineResult::Invalid) << c.line;
    }
  }
}

// An unusable length is no parse error: the block still completes, and the length is merely
// unknown. Callers therefore have to handle nullopt even after a head that was read without
// complaint.
TEST(HttpResponseHeadTest, ContentLengthIsKnownOnlyWhenItIsOneDecimalNumber) {
  struct Case {
    std::vector<std::string> fields;
    std::optional<uint64_t> length;
  };
  // Repeated values count as one when they agree, in one field or in two: "12, 12" gives 12, but
  // "12, 13" gives nothing. "12," fails for its empty second member. 9223372036854775807 is 2^63-1
  // and is accepted; 18446744073709551616 is 2^64, one more than uint64_t can hold, and must not
  // wrap round to 0.
  const Case kCases[] = {
      {{}, std::nullopt},
      {{"Content-Length: 12"}, 12},
      {{"content-length:12"}, 12},
      {{"CONTENT-LENGTH: \t 0 \t"}, 0},
      {{"Content-Length: 12, 12"}, 12},
      {{"Content-Length: 12", "Content-Length: 12"}, 12},
      {{"Content-Length: 12, 13"}, std::nullopt},
      {{"Content-Length: 12", "Content-Length: 13"}, std::nullopt},
      {{"Content-Length: 1x"}, std::nullopt},
      {{"Content-Length: -1"}, std::nullopt},
      {{"Content-Length: +1"}, std::nullopt},
      {{"Content-Length: "}, std::nullopt},
      {{"Content-Length: 12,"}, std::nullopt},
      {{"Content-Length: 9223372036854775807"}, 9223372036854775807ull},
      {{"Content-Length: 18446744073709551616"}, std::nullopt},  // 20 digits
      {{" Content-Length: 5"}, std::nullopt},                    // a continuation line, not the field
      {{"Content-Lengthx: 5"}, std::nullopt},
  };
  for (const Case &c : kCases) {
    HttpResponseHead head;
    std::vector<std::string> lines{"HTTP/1.1 200 OK"};
    lines.insert(lines.end(), c.fields.begin(), c.fields.end());
    // Feed turns this into a bare CRLF, the empty line that ends the block. Without it the last
    // result would be Continue.
    lines.push_back("");
    ASSERT_EQ(Feed(head, lines), LineResult::BlockComplete) << testing::PrintToString(c.fields);
    EXPECT_EQ(head.ContentLength(), c.length) << testing::PrintToString(c.fields);
  }
}

// One head object takes in a whole chain of responses without a Reset between them, the way they
// arrive on a connection.
TEST(HttpResponseHeadTest, InterimAndRedirectBlocksAreReplacedByTheNextOne) {
  HttpResponseHead head;
  // The 100 block is complete but not final: a caller that stopped at IsComplete would take the
  // interim answer for the real one.
  EXPECT_EQ(Feed(head, {"HTTP/1.1 100 Continue", ""}), LineResult::BlockComplete);
  EXPECT_TRUE(head.IsComplete());
  EXPECT_FALSE(head.IsFinal());
  EXPECT_EQ(Feed(head, {"HTTP/1.1 301 Moved", "Location: /b", "Content-Length: 7", ""}),
            LineResult::BlockComplete);
  EXPECT_TRUE(head.IsFinal());
  // Stray empty lines between blocks are skipped; the next block starts
  // afresh, without the earlier fields or length.
  EXPECT_EQ(head.AddLine("\r\n"), LineResult::Continue);
  // The value has two spaces before it and one after. FieldValue trims them below, while RawText
  // keeps them.
  EXPECT_EQ(Feed(head, {"HTTP/1.1 200 OK", "X-Served-By:  cache-7 "}), LineResult::Continue);
  EXPECT_FALSE(head.IsComplete());
  EXPECT_EQ(head.AddLine("\n"), LineResult::BlockComplete);  // a bare LF ends it too
  EXPECT_EQ(head.StatusCode(), 200u);
  // The 100, 301 and 200 blocks make three; the stray empty line did not count as a block.
  EXPECT_EQ(head.Blocks(), 3u);
  EXPECT_EQ(head.ContentLength(), std::nullopt);
  EXPECT_EQ(head.FieldValue("Location"), std::nullopt);
  EXPECT_EQ(head.FieldValue("x-served-by"), "cache-7");
  // Only the last block is left in the raw text, and the bare LF that ended it is stored as CRLF.
  EXPECT_EQ(head.RawText(), "HTTP/1.1 200 OK\r\nX-Served-By:  cache-7 \r\n\r\n");
  head.Reset();
  EXPECT_EQ(head.Blocks(), 0u);
  EXPECT_FALSE(head.IsComplete());
}

// Looks fields up in one block that holds a duplicate, an empty value and a line without a colon;
// none of these makes the block invalid.
TEST(HttpResponseHeadTest, FieldsAreFoundByNameWhateverTheirCaseAndSpacing) {
  HttpResponseHead head;
  ASSERT_EQ(Feed(head, {"HTTP/1.1 401 Unauthorized", "WWW-Authenticate: Basic realm=\"x\"", "Set-Cookie: a=1",
                        "set-cookie: b=2", "NoColonHere", "Empty:", ""}),
            LineResult::BlockComplete);
  EXPECT_EQ(head.FieldValue("www-authenticate"), "Basic realm=\"x\"");
  EXPECT_EQ(head.FieldValue("SET-COOKIE"), "a=1");  // the first of two
  // A field that is present but empty gives "", which is different from the nullopt of an absent
  // one.
  EXPECT_EQ(head.FieldValue("Empty"), "");
  EXPECT_EQ(head.FieldValue("NoColonHere"), std::nullopt);
  // "Set" is the beginning of "Set-Cookie"; the lookup must compare whole names.
  EXPECT_EQ(head.FieldValue("Set"), std::nullopt);
  // Every line is kept in the raw text, the malformed one too.
  EXPECT_NE(head.RawText().find("NoColonHere\r\n"), std::string::npos);
}

TEST(HttpResponseHeadTest, HeadsAreBoundedInSizeAndInBlocks) {
  // One block over the ceiling.
  HttpResponseHead big;
  ASSERT_EQ(big.AddLine("HTTP/1.1 200 OK\r\n"), LineResult::Continue);
  // Each field line is 7 + 1000 + 2 = 1009 bytes long, so the ceiling is reached in small steps
  // and not by one huge line.
  const std::string field = "X-Pad: " + std::string(1000, 'p') + "\r\n";
  LineResult result = LineResult::Continue;
  size_t fed = 0;
  // The second condition ends the loop once more than a full head has been fed, so a parser
  // without a ceiling fails the test instead of hanging it.
  while (result == LineResult::Continue && fed <= platform::kHttpMaxHeadBytes + field.size()) {
    result = big.AddLine(field);
    fed += field.size();
  }
  EXPECT_EQ(result, LineResult::TooLarge);
  // The line that breaks the ceiling is not stored, so the raw text never goes past it.
  EXPECT_LE(big.RawText().size(), platform::kHttpMaxHeadBytes);

  // Endless interim blocks.
  HttpResponseHead interim;
  size_t blocks = 0;
  result = LineResult::Continue;
  // The refusal may come at the status line or at the empty line of the surplus block; both count.
  // The limit on blocks here only keeps the loop finite.
  while (result != LineResult::TooLarge && blocks <= HttpResponseHead::kMaxBlocks + 1) {
    result = interim.AddLine("HTTP/1.1 100 Continue\r\n");
    if (result == LineResult::Continue) result = interim.AddLine("\r\n");
    ++blocks;
  }
  EXPECT_EQ(result, LineResult::TooLarge);
  // The refused round is counted too. With a limit of 3, for example, rounds one to three would
  // pass, the fourth would be refused, and blocks would be 4.
  EXPECT_EQ(blocks, HttpResponseHead::kMaxBlocks + 1);

  // A status line longer than a head may be.
  HttpResponseHead longLine;
  // The text has no line ending and is longer than a whole head may be. Either kind of refusal
  // will do, so only Continue is ruled out.
  EXPECT_NE(longLine.AddLine("HTTP/1.1 200 " + std::string(platform::kHttpMaxHeadBytes, 'r')),
            LineResult::Continue);
}

// ---------------------------------------------------------------------------
// Handles and options

class HttpTransportHandlesTest : public ::testing::Test {
 protected:
  // Opens the chain in the order it depends on: the connection needs the session, and the request
  // needs the connection. A failed assertion here skips the test body.
  void SetUp() override {
    m_hSession = platform::HttpOpen("v2coms-test", platform::HttpAccessType::NoProxy, "", "",
                                    platform::kHttpFlagAsync);
    ASSERT_NE(m_hSession, platform::kNullHttpHandle) << platform::HttpGetLastError();
    // Nothing is sent: a request is only opened, never started.
    m_hConnection = platform::HttpConnect(m_hSession, "127.0.0.1", 9);
    ASSERT_NE(m_hConnection, platform::kNullHttpHandle);
    m_hRequest = platform::HttpOpenRequest(m_hConnection, "GET", "/", 0);
    ASSERT_NE(m_hRequest, platform::kNullHttpHandle);
  }
  void TearDown() override {
    // TearDown runs even when SetUp failed, hence the check. Only the session is closed here, so a
    // test may close its own request handle without a second close following.
    if (m_hSession != platform::kNullHttpHandle) platform::HttpCloseHandle(m_hSession);
  }

  platform::HttpHandle m_hSession = platform::kNullHttpHandle;
  platform::HttpHandle m_hConnection = platform::kNullHttpHandle;
  platform::HttpHandle m_hRequest = platform::kNullHttpHandle;
};

// All cases run in order on the same request, so a later row can overwrite an earlier one: the
// connect time-out is first 2500 and then "none".
TEST_F(HttpTransportHandlesTest, OptionsReadBackAsSet) {
  struct Case {
    uint32_t option;
    uint32_t value;
    uint32_t readBack;
  };
  const Case kCases[] = {
      {platform::kHttpOptionResolveTimeout, 1500, 1500},
      {platform::kHttpOptionConnectTimeout, 2500, 2500},
      {platform::kHttpOptionSendTimeout, 3500, 3500},
      {platform::kHttpOptionReceiveTimeout, 4500, 4500},
      {platform::kHttpOptionReceiveResponseTimeout, 5500, 5500},
      {platform::kHttpOptionConnectTimeout, 0xFFFFFFFFu, 0},  // "none" reads back as 0
      {platform::kHttpOptionSecurityFlags,
       platform::kHttpSecurityIgnoreUnknownCa | platform::kHttpSecurityIgnoreCertCnInvalid,
       platform::kHttpSecurityIgnoreUnknownCa | platform::kHttpSecurityIgnoreCertCnInvalid},
      {platform::kHttpOptionSecurityFlags, 0xFFFFFFFFu, 0xFFFFFFFFu},  // flags are not time-outs
  };
  for (const Case &c : kCases) {
    ASSERT_TRUE(platform::HttpSetOption(m_hRequest, c.option, c.value)) << c.option;
    // 7 is none of the time-outs expected, so a query that reports success without writing its
    // output is noticed.
    uint32_t value = 7;
    ASSERT_TRUE(platform::HttpQueryOption(m_hRequest, c.option, value)) << c.option;
    EXPECT_EQ(value, c.readBack) << c.option;
  }
  // Each time-out is its own.
  uint32_t resolve = 0;
  // The resolve time-out was set first and the others after it. If they shared storage, this would
  // read a later value instead of 1500.
  ASSERT_TRUE(platform::HttpQueryOption(m_hRequest, platform::kHttpOptionResolveTimeout, resolve));
  EXPECT_EQ(resolve, 1500u);
}

// The error number is read straight after each failing call, before another call can replace it.
TEST_F(HttpTransportHandlesTest, UnknownOptionsAndWrongHandlesAreRefusedWithTheirNumbers) {
  uint32_t value = 0;
  // The handle is a good one, so the refusal can only be about the option number.
  EXPECT_FALSE(platform::HttpSetOption(m_hRequest, 4, 1));
  EXPECT_EQ(platform::HttpGetLastError(), platform::kHttpErrorInvalidOption);
  EXPECT_FALSE(platform::HttpQueryOption(m_hRequest, 9999, value));
  EXPECT_EQ(platform::HttpGetLastError(), platform::kHttpErrorInvalidOption);
  // Options belong to requests, not to their connection or session.
  EXPECT_FALSE(platform::HttpSetOption(m_hConnection, platform::kHttpOptionConnectTimeout, 1));
  EXPECT_EQ(platform::HttpGetLastError(), platform::kHttpErrorIncorrectHandleType);
  EXPECT_FALSE(platform::HttpQueryOption(m_hSession, platform::kHttpOptionConnectTimeout, value));
  EXPECT_EQ(platform::HttpGetLastError(), platform::kHttpErrorIncorrectHandleType);
  // A closed handle is never found again.
  ASSERT_TRUE(platform::HttpCloseHandle(m_hRequest));
  // The handle variable still holds its old number after the close. That number must give "invalid
  // handle", not "wrong type", and the null handle gives the same error.
  EXPECT_FALSE(platform::HttpSetOption(m_hRequest, platform::kHttpOptionConnectTimeout, 1));
  EXPECT_EQ(platform::HttpGetLastError(), platform::kHttpErrorInvalidHandle);
  EXPECT_FALSE(
      platform::HttpQueryOption(platform::kNullHttpHandle, platform::kHttpOptionConnectTimeout, value));
  EXPECT_EQ(platform::HttpGetLastError(), platform::kHttpErrorInvalidHandle);
}

// Bad texts are refused when the handle is made, so no request with a broken request line can
// exist.
TEST_F(HttpTransportHandlesTest, ConnectAndRequestTextsAreChecked) {
  EXPECT_EQ(platform::HttpConnect(m_hSession, "127.0.0.1", 0), platform::kNullHttpHandle);
  EXPECT_EQ(platform::HttpGetLastError(), platform::kHttpErrorInvalidUrl);
  EXPECT_EQ(platform::HttpConnect(m_hSession, "host name", 80), platform::kNullHttpHandle);
  // The method carries a CRLF and the start of a header field. Written out as given, it would add
  // lines to the request head.
  EXPECT_EQ(platform::HttpOpenRequest(m_hConnection, "GET /x HTTP/1.1\r\nX:", "/", 0),
            platform::kNullHttpHandle);
  EXPECT_EQ(platform::HttpGetLastError(), platform::kHttpErrorInvalidParameter);
  // Spaces separate the parts of a request line, so an unescaped one in the path would cut the
  // target short at "/a".
  EXPECT_EQ(platform::HttpOpenRequest(m_hConnection, "GET", "/a b", 0), platform::kNullHttpHandle);
  EXPECT_EQ(platform::HttpGetLastError(), platform::kHttpErrorInvalidUrl);
  // The host and port are fine this time; only the kind of the parent handle is wrong, and the
  // error says so.
  EXPECT_EQ(platform::HttpConnect(m_hConnection, "127.0.0.1", 80), platform::kNullHttpHandle);
  EXPECT_EQ(platform::HttpGetLastError(), platform::kHttpErrorIncorrectHandleType);
}

TEST(HttpTransportTest, HostRules) {
  struct Case {
    std::string host;
    bool valid;
  };
  // An IPv6 address may come with or without brackets, but brackets must be paired and not empty.
  // "/" and "@" are refused because they would end the host or start it anew inside a URL. The
  // longest host accepted has 255 characters.
  const Case kCases[] = {
      {"printer.example.test", true},
      {"127.0.0.1", true},
      {"::1", true},
      {"[::1]", true},
      {"under_score-1", true},
      {"", false},
      {"-leading", false},
      {".leading", false},
      {"a b", false},
      {"a/b", false},
      {"a@b", false},
      {"[::1", false},
      {"[]", false},
      {std::string(255, 'h'), true},
      {std::string(256, 'h'), false},
  };
  for (const Case &c : kCases) EXPECT_EQ(platform::IsValidHttpHost(c.host), c.valid) << c.host;
}

TEST(HttpTransportTest, ProxyConfigurationComesFromTheEnvironment) {
  test_support::ScopedEnvironment environment;
  environment.Set("http_proxy", "http://proxy.test:3128");
  // The lower-case name has to be removed first: it would win over the upper-case one that is set
  // next.
  environment.Unset("https_proxy");
  environment.Set("HTTPS_PROXY", "http://secure.test:3129");
  environment.Unset("no_proxy");
  environment.Set("NO_PROXY", "localhost,.internal.test");
  platform::HttpProxyConfig config;
  ASSERT_TRUE(platform::HttpGetProxyConfigForCurrentUser(config));
  // Both proxies come back in one string, as scheme=address pairs joined by ";". The bypass list
  // is passed on unchanged.
  EXPECT_EQ(config.strProxy, "http=http://proxy.test:3128;https=http://secure.test:3129");
  EXPECT_EQ(config.strProxyBypass, "localhost,.internal.test");

  // Upper-case HTTP_PROXY is not read (a CGI program receives a client's
  // "Proxy:" header under that name); lower case wins over upper case.
  environment.Unset("http_proxy");
  environment.Set("HTTP_PROXY", "http://attacker.test:1");
  // HTTPS_PROXY is still set from above, so both spellings now exist and the lower-case one must
  // win.
  environment.Set("https_proxy", "http://lower.test:2");
  environment.Set("no_proxy", "");
  ASSERT_TRUE(platform::HttpGetProxyConfigForCurrentUser(config));
  // There is no "http=" part at all: with http_proxy unset, nothing else supplies one.
  EXPECT_EQ(config.strProxy, "https=http://lower.test:2");
  EXPECT_EQ(config.strProxyBypass, "localhost,.internal.test");  // an empty no_proxy counts as unset
}

}  // namespace
