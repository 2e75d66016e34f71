// VHttp's URL text operations, the transport's refusal of bad input before
// anything is sent, and the byte-buffer sink's reserve and memory ceiling:
// the VHttp cases that need no server. Suites start with VHttp so the
// ThreadSanitizer run picks them.
#include <v2coms/vhttp.h>

#include "commdll/vhttp_support.h"

#include <platform/http_transport.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>

using vhttp_test::N;
using vhttp_test::Text;
using vhttp_test::W;

namespace {

std::string PercentDecode(const std::string &text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      out.push_back(static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16)));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

// ---------------------------------------------------------------------------
// URL text operations

struct UnderscoreCase {
  const char *text;
  const char *encoded;
  int replacements;
  const char *percent;  // after ConvertUnderscoreEncodingToPercentEncoding
};

constexpr UnderscoreCase kUnderscoreCases[] = {
    {"a_b&c=d", "a__x_b__x&c__x=d", 3, "a_b%26c%3Dd"},
    {"application/octet-stream", "application__x/octet-stream", 1, "application%2Foctet-stream"},
    {"x:y?z", "x__x:y__x?z", 2, "x%3Ay%3Fz"},
    {"plain", "plain", 0, "plain"},
    {"", "", 0, ""},
    {"a__xb", "a__x___x_xb", 2, "a__xb"},
    {"__x&", "__x___x_x__x&", 3, "__x%26"},
    {"_&_", "__x___x&__x_", 3, "_%26_"},
};

TEST(VHttpUrlTest, UnderscoreEncodingEscapesTheSixCharactersAndComesBackExactly) {
  for (const UnderscoreCase &c : kUnderscoreCases) {
    SCOPED_TRACE(c.text);
    CVString text(W(c.text));
    EXPECT_EQ(VHttp::UnderscoreEncodeStringForUseAsUrlParameter(text), c.replacements);
    EXPECT_EQ(N(text), c.encoded);
    VHttpTestPeer::ConvertToPercent(text);
    EXPECT_EQ(N(text), c.percent);
    EXPECT_EQ(PercentDecode(N(text)), c.text);
  }
}

struct EncodePathCase {
  const char *host;
  HTTP_DOWNLOAD_PROTOCOLS protocol;
  const char *path;
  bool ok;
  const char *result;
};

constexpr EncodePathCase kEncodePathCases[] = {
    {"printer", PROTOCOL_HTTP, "get-printer-attributes?type=application__x/octet-stream", true,
     "/get-printer-attributes?type=application%2Foctet-stream"},
    {"printer", PROTOCOL_HTTPS, "setup/info.xml", true, "/setup/info.xml"},
    {"printer", PROTOCOL_HTTPS, "/already/there?x=1", true, "/already/there?x=1"},
    // Only the query is converted: escapes in the path part stay.
    {"10.0.0.5", PROTOCOL_HTTP, "a__x/b?c=d__x:e__x_f", true, "/a__x/b?c=d%3Ae_f"},
    {"::1", PROTOCOL_HTTP, "p?q=a__x&b", true, "/p?q=a%26b"},
    {"[fe80::1%254]", PROTOCOL_HTTPS, "x?y=1__x=2", true, "/x?y=1%3D2"},
    {"printer", PROTOCOL_HTTP, "", true, "/"},
    {"printer", PROTOCOL_HTTP, "#frag__x?", true, "/#frag%3F"},
    // No host: the URL does not crack, the path stays as it was.
    {"", PROTOCOL_HTTP, "a?b=c__x/d", false, "a?b=c__x/d"},
    {"host:99999", PROTOCOL_HTTP, "a?b=c__x/d", false, "a?b=c__x/d"},
};

TEST(VHttpUrlTest, EncodeUrlPathAndExtraInfoAddsTheSlashAndConvertsTheQuery) {
  for (const EncodePathCase &c : kEncodePathCases) {
    SCOPED_TRACE(std::string(c.host) + " " + c.path);
    CVString path(W(c.path));
    EXPECT_EQ(VHttpTestPeer::EncodePath(CVString(W(c.host)), c.protocol, path), c.ok);
    EXPECT_EQ(N(path), c.result);
  }
}

struct SplitCase {
  const char *url;
  const char *host;
  const char *path;
};

constexpr SplitCase kSplitCases[] = {
    {"HTTPS://Printer.Example/Setup/Info.xml", "Printer.Example", "Setup/Info.xml"},
    {"hTtP://10.1.2.3/get?x=1", "10.1.2.3", "get?x=1"},
    {"printer/page", "printer", "page"},
    {"http://h/", "h", ""},
    {"hostonly", "hostonly", ""},
    // A URL inside the query does not move the host.
    {"https://a.example/b?u=http://c.example/d", "a.example", "b?u=http://c.example/d"},
};

TEST(VHttpUrlTest, SplitFullUrlIntoPartsFindsTheSchemeInAnyCase) {
  for (const SplitCase &c : kSplitCases) {
    SCOPED_TRACE(c.url);
    CVString host;
    CVString path;
    VHttpTestPeer::Split(CVString(W(c.url)), host, path);
    EXPECT_EQ(N(host), c.host);
    EXPECT_EQ(N(path), c.path);
  }
}

// ---------------------------------------------------------------------------
// The transport refuses bad input before anything is sent

struct HostCase {
  std::string host;
  bool valid;
};

TEST(VHttpTransportTest, HostsAreCheckedWithoutResolving) {
  const HostCase cases[] = {
      {"printer", true},
      {"10.1.2.3", true},
      {"a_b-c.d", true},
      {"::1", true},
      {"[::1]", true},
      {"fe80::1%4", true},
      {"[fe80::1%254]", true},
      {std::string(255, 'a'), true},
      {"", false},
      {"bad host", false},
      {"tab\there", false},
      {std::string("ctl\x01", 4), false},
      {std::string("nul\0x", 5), false},
      {std::string(256, 'a'), false},
      {"[::1", false},
      {"::1]", false},
      {"[zz::1]", false},
      {"1:2:3", false},
      {"fe80::1%", false},
      {"[fe80::1%25]", false},
      {"a/b", false},
      {"user@host", false},
      {"host:80", false},
      {"caf\xC3\xA9", false},
      {".leading", false},
  };
  for (const HostCase &c : cases) {
    SCOPED_TRACE(c.host);
    EXPECT_EQ(platform::IsValidHttpHost(c.host), c.valid);
  }
}

// Handles of a request that is never sent.
struct UnsentRequest {
  UnsentRequest() {
    session = platform::HttpOpen("test", platform::HttpAccessType::NoProxy, "", "", platform::kHttpFlagAsync);
    connection = platform::HttpConnect(session, "127.0.0.1", 80);
    request = platform::HttpOpenRequest(connection, "GET", "/", 0);
  }
  ~UnsentRequest() {
    platform::HttpCloseHandle(request);
    platform::HttpCloseHandle(connection);
    platform::HttpCloseHandle(session);
  }
  platform::HttpHandle session = 0;
  platform::HttpHandle connection = 0;
  platform::HttpHandle request = 0;
};

TEST(VHttpTransportTest, RefusesHeaderLinesThatCouldSmuggleAnotherHeader) {
  struct Case {
    std::string headers;
    bool accepted;
  };
  const Case cases[] = {
      {"X-One: 1\r\nX-Two: 2\r\n", true},
      {"X-One: 1", true},
      {"X-Tab: a\tb", true},
      {"X-One: 1\nX-Two: 2", false},
      {"X-One: 1\rX-Two: 2", false},
      {"X-One: 1\r\n\r\nGET /evil HTTP/1.1", false},
      {std::string("X-Nul: a\0b", 10), false},
      {"Bad Name: x", false},
      {": no name", false},
      {"NoColon", false},
      {"X-Ctl: a\x01", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.headers);
    UnsentRequest handles;
    ASSERT_NE(handles.request, 0u);
    EXPECT_EQ(platform::HttpAddRequestHeaders(handles.request, c.headers, platform::kHttpAddRequestHeaderAdd),
              c.accepted);
    if (!c.accepted) {
      EXPECT_EQ(platform::HttpGetLastError(), platform::kHttpErrorInvalidParameter);
    }
  }
}

TEST(VHttpTransportTest, RefusesPathsVerbsAndHandlesThatAreNotValid) {
  UnsentRequest handles;
  EXPECT_EQ(platform::HttpOpenRequest(handles.connection, "GET", "/a b", 0), 0u);
  EXPECT_EQ(platform::HttpGetLastError(), platform::kHttpErrorInvalidUrl);
  EXPECT_EQ(platform::HttpOpenRequest(handles.connection, "GET", "/a\r\nX: y", 0), 0u);
  EXPECT_EQ(platform::HttpOpenRequest(handles.connection, "GE T", "/", 0), 0u);
  EXPECT_EQ(platform::HttpConnect(handles.session, "127.0.0.1", 0), 0u);
  // A closed handle stays refused, and a connection is no request.
  EXPECT_FALSE(platform::HttpReadData(handles.connection, nullptr, 0));
  EXPECT_EQ(platform::HttpGetLastError(), platform::kHttpErrorIncorrectHandleType);
  const platform::HttpHandle closed = platform::HttpOpenRequest(handles.connection, "GET", "/", 0);
  ASSERT_TRUE(platform::HttpCloseHandle(closed));
  EXPECT_FALSE(platform::HttpSetOption(closed, platform::kHttpOptionSendTimeout, 1));
  EXPECT_EQ(platform::HttpGetLastError(), platform::kHttpErrorInvalidHandle);
  EXPECT_FALSE(platform::HttpSetCredentials(handles.request, 0, 1, "us:er", "pw"));
}

TEST(VHttpSinkTest, AByteBufferReservesAnAnnouncedLengthOnlyUpToTheCap) {
  struct Case {
    uint64_t announced;
    uint64_t mostReserved;
  } const cases[] = {
      {1000, 1000 + 8192},
      {VHttpByteBufferSink::kMaxReserveBytes, VHttpByteBufferSink::kMaxReserveBytes + 8192},
      {4000000000ull, VHttpByteBufferSink::kMaxReserveBytes + 8192},
      {1ull << 40, VHttpByteBufferSink::kMaxReserveBytes + 8192},
      {VHttpResponseSink::kUnknownLength, 0},
  };
  vhttp_test::HttpTestEnvironment environment;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.announced);
    ByteBuffer buffer("ab", 2);
    VHttpByteBufferSink sink(buffer);
    ASSERT_TRUE(sink.BeginBody(200, c.announced));
    EXPECT_LE(buffer.getDword(), 2 + c.mostReserved);
    ASSERT_TRUE(sink.Write(reinterpret_cast<const uint8_t *>("cde"), 3));
    EXPECT_TRUE(sink.EndBody(false));
    EXPECT_EQ(Text(buffer), "abcde") << "the reserved room is cut off at the end";
    EXPECT_EQ(sink.Size(), 5u);
    EXPECT_TRUE(sink.Truncate(2));
    EXPECT_EQ(Text(buffer), "ab");
  }
}

TEST(VHttpSinkTest, TheMemorySettingBoundsOneBodyInABuffer) {
  vhttp_test::HttpTestEnvironment environment;
  environment.WriteSettings("http.max_memory_body = 10\n");
  ByteBuffer buffer("old", 3);
  VHttpByteBufferSink sink(buffer);
  EXPECT_EQ(sink.MaxBodyBytes(), 10u);
  ASSERT_TRUE(sink.BeginBody(200, VHttpResponseSink::kUnknownLength));
  EXPECT_TRUE(sink.Write(reinterpret_cast<const uint8_t *>("0123456789"), 10)) << "exactly the limit fits";
  EXPECT_FALSE(sink.Write(reinterpret_cast<const uint8_t *>("x"), 1));
  EXPECT_EQ(sink.GetErrorCode(), 8u);
  sink.EndBody(false);
  EXPECT_EQ(Text(buffer), "old0123456789");

  environment.WriteSettings("http.max_memory_body = nonsense\n");
  ByteBuffer other;
  EXPECT_EQ(VHttpByteBufferSink(other).MaxBodyBytes(), VHttpByteBufferSink::kDefaultMaxMemoryBody);
}
}  // namespace
