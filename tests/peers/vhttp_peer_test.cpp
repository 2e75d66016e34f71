// VHttp against real servers: nginx on its own loopback address (HTTP and
// HTTPS with a test CA, 401/404/500, a redirect, large and small files)
// and tinyproxy as the user's proxy.
#include <v2coms/vhttp.h>

#include "commdll/vhttp_support.h"
#include "peers/support/nginx_fixture.h"
#include "peers/support/tinyproxy_fixture.h"

#include <v2util/registrykey.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>

using vhttp_test::Text;
using vhttp_test::W;

namespace {

// Runs VHttp requests against one live nginx that the whole suite shares, and compares result,
// status, error code and body with what is expected; some tests also read the server's access log
// to see which protocol was really used. The server starts once, and only for root: without root
// SetUp skips each test before it touches the server. The environment object is built anew per
// test, so tests that need the CA or proxy variables set them up themselves. The access log runs
// on across tests, which is why some requests carry a query string of their own to search for.
bool IsRoot() {
  return geteuid() == 0;
}

class VHttpPeerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Without root s_nginx stays null and no error is recorded; SetUp then skips, so the tests
    // don't fail.
    if (!IsRoot()) return;
    s_nginx = std::make_unique<peers::NginxServer>(peers::NginxOptions{true});
    // A failed start is kept as text for SetUp, which fails each test with the reason instead of
    // letting it talk to a server that is not there.
    if (!s_nginx->Start()) s_strError = s_nginx->Error();
  }
  static void TearDownTestSuite() { s_nginx.reset(); }

  void SetUp() override {
    // GTEST_SKIP returns from SetUp and googletest then leaves out the test body. This keeps
    // Nginx(), Host() and LogLinesWith() from dereferencing the null s_nginx. It has to come
    // before the error check, which says nothing about a server that was never created.
    if (!IsRoot()) GTEST_SKIP() << "nginx listens on ports 80 and 443: run as root";
    ASSERT_TRUE(s_strError.empty()) << s_strError;
  }

  // Usable only once SetUp has passed, as it dereferences s_nginx without a check.
  static const peers::NginxServer &Nginx() { return *s_nginx; }
  static CVString Host() { return CVString(W(s_nginx->Address())); }
  // Requests that must verify the server's certificate need this first. It also takes effect on a
  // VHttp that already exists: the certificate test calls it after its object has been built and
  // used.
  void TrustTestCa() { m_environment.WriteSettings("http.ca_bundle = " + Nginx().CaFile() + "\n"); }
  // Access-log lines that mention text.
  static std::vector<std::string> LogLinesWith(const std::string &text) {
    // Matches keep the order of the access log, so front() is the oldest and back() the newest;
    // callers that check the sequence of attempts rely on this.
    std::vector<std::string> found;
    for (const std::string &line : s_nginx->AccessLog()) {
      if (line.find(text) != std::string::npos) found.push_back(line);
    }
    return found;
  }

  vhttp_test::HttpTestEnvironment m_environment;
  static std::unique_ptr<peers::NginxServer> s_nginx;
  static std::string s_strError;
};

std::unique_ptr<peers::NginxServer> VHttpPeerTest::s_nginx;
std::string VHttpPeerTest::s_strError;

TEST_F(VHttpPeerTest, DownloadsLargeAndSmallFilesOverBothProtocolsWithProgress) {
  TrustTestCa();
  const std::string large = peers::NginxServer::LargeBody();
  const std::string small = peers::NginxServer::SmallBody();
  struct Case {
    HTTP_DOWNLOAD_PROTOCOLS protocol;
    const char16_t *path;
    // A reference, so the table holds no copies of the large body; large and small must outlive
    // the cases.
    const std::string &body;
  } const cases[] = {{PROTOCOL_HTTP, u"large.bin", large},
                     {PROTOCOL_HTTPS, u"large.bin", large},
                     {PROTOCOL_HTTP, u"/small.bin", small},
                     {PROTOCOL_HTTPS, u"/small.bin", small}};
  for (const Case &c : cases) {
    SCOPED_TRACE(v2util::Narrow(c.path) + (c.protocol == PROTOCOL_HTTPS ? " https" : " http"));
    vhttp_test::RecordingProgress progress;
    VHttp http(nullptr, 20000, &progress);
    ByteBuffer response;
    ASSERT_EQ(http.DownloadHttpContent(Host(), c.path, response, true, nullptr, nullptr, c.protocol),
              HTTP_REQ_OK);
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print both bodies on a mismatch, and one
    // of them is large. The message gives the received size instead.
    EXPECT_TRUE(Text(response) == c.body) << "body differs, " << response.getDword() << " bytes";
    const std::vector<int32_t> percents = progress.Percents();
    ASSERT_FALSE(percents.empty());
    EXPECT_EQ(percents.back(), 100);
    // Sorted and without equal neighbours means strictly rising: 0, 50, 40, 100 fails the first
    // check and 0, 50, 50, 100 the second.
    EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()) &&
                std::adjacent_find(percents.begin(), percents.end()) == percents.end());
  }
}

TEST_F(VHttpPeerTest, AnUntrustedCertificateFailsUnlessAcceptedOrTrusted) {
  // TrustTestCa has not been called at this point, so the certificate's issuer is unknown to the
  // first request and it must fail.
  VHttp http(nullptr, 10000, nullptr);
  ByteBuffer response;
  EXPECT_EQ(http.DownloadHttpContent(Host(), u"small.bin", response, true, nullptr, nullptr, PROTOCOL_HTTPS),
            HTTP_REQ_FAILED);
  EXPECT_EQ(http.GetLastErrorCode(), 12175u);  // secure failure
  EXPECT_TRUE(response.isEmpty());

  // The switch is set on the object that has just failed: the next request must pick it up and
  // must also clear the old error code.
  http.SetAcceptUnverifiedCertificates(true);
  EXPECT_EQ(http.DownloadHttpContent(Host(), u"small.bin", response, true, nullptr, nullptr, PROTOCOL_HTTPS),
            HTTP_REQ_OK);
  EXPECT_EQ(http.GetLastErrorCode(), 0u);

  // Trusted through either place the transport takes CAs from.
  VHttp strict(nullptr, 10000, nullptr);
  // The strict object never accepts unverified certificates, so its success has to come from the
  // CA file named here.
  m_environment.Env().Set("SSL_CERT_FILE", Nginx().CaFile());
  EXPECT_EQ(
      strict.DownloadHttpContent(Host(), u"small.bin", response, true, nullptr, nullptr, PROTOCOL_HTTPS),
      HTTP_REQ_OK);
  // Removed before the setting is written; otherwise the variable alone could make the second
  // request succeed and the setting would go untested.
  m_environment.Env().Unset("SSL_CERT_FILE");
  TrustTestCa();
  EXPECT_EQ(
      strict.DownloadHttpContent(Host(), u"small.bin", response, true, nullptr, nullptr, PROTOCOL_HTTPS),
      HTTP_REQ_OK);
}

TEST_F(VHttpPeerTest, StatusCodesAuthenticationAndRedirectsFollowTheRules) {
  TrustTestCa();
  const CVString user(W(Nginx().User()));
  const CVString password(W(Nginx().Password()));
  const CVString wrong(u"not-the-password");
  struct Case {
    const char16_t *path;
    // Decides what an error status means to the caller. For "missing" the status is 404 either
    // way, but without the flag the download counts as failed, while with it the result is
    // HTTP_REQ_OK and the server's error page arrives as the body.
    bool ignoreErrors;
    const WCHAR *user;
    const WCHAR *password;
    // A 401 has a result of its own, HTTP_REQ_UNAUTHORIZED, apart from the HTTP_REQ_FAILED of 404
    // and 500. A user without a password ends there too, just like a wrong password.
    HTTP_REQ_STATUS expected;
    uint32_t status;
    std::string body;
  } const cases[] = {
      {u"missing", false, nullptr, nullptr, HTTP_REQ_FAILED, 404, ""},
      {u"missing", true, nullptr, nullptr, HTTP_REQ_OK, 404, "no such page\n"},
      {u"broken", false, nullptr, nullptr, HTTP_REQ_FAILED, 500, ""},
      {u"secret/data.txt", false, nullptr, nullptr, HTTP_REQ_UNAUTHORIZED, 401, ""},
      {u"secret/data.txt", false, user, wrong, HTTP_REQ_UNAUTHORIZED, 401, ""},
      {u"secret/data.txt", false, user, nullptr, HTTP_REQ_UNAUTHORIZED, 401, ""},
      {u"secret/data.txt", false, user, password, HTTP_REQ_OK, 200, "secret data\n"},
      {u"moved", false, nullptr, nullptr, HTTP_REQ_OK, 200, peers::NginxServer::SmallBody()},
  };
  // Eight cases over two protocols make 16 requests, and the outcome must not depend on the
  // protocol.
  for (HTTP_DOWNLOAD_PROTOCOLS protocol : {PROTOCOL_HTTP, PROTOCOL_HTTPS}) {
    for (const Case &c : cases) {
      SCOPED_TRACE(v2util::Narrow(c.path) + (protocol == PROTOCOL_HTTPS ? " https" : " http"));
      // A new object per case, so that neither the ignore flag nor the status of one case can leak
      // into the next.
      VHttp http(nullptr, 10000, nullptr);
      http.SetIgnoreHTTPErrors(c.ignoreErrors);
      ByteBuffer response;
      EXPECT_EQ(http.DownloadHttpContent(Host(), c.path, response, true, c.user, c.password, protocol),
                c.expected);
      EXPECT_EQ(http.GetStatusCode(), c.status);
      EXPECT_EQ(http.GetLastErrorCode(), 0u);  // the status tells why
      EXPECT_EQ(Text(response), c.body);
    }
  }
  // A redirection to plain HTTP is followed from HTTP only: HTTPS never
  // hands the request (and its credentials) over to an unencrypted one.
  VHttp http(nullptr, 10000, nullptr);
  ByteBuffer response;
  EXPECT_EQ(http.DownloadHttpContent(Host(), u"plain", response, true, nullptr, nullptr, PROTOCOL_HTTP),
            HTTP_REQ_OK);
  EXPECT_EQ(Text(response), peers::NginxServer::SmallBody());
  // Emptied because it still holds the small body from the HTTP download; the isEmpty check below
  // is meant for the refused redirect alone.
  response.Empty();
  EXPECT_EQ(http.DownloadHttpContent(Host(), u"plain", response, true, nullptr, nullptr, PROTOCOL_HTTPS),
            HTTP_REQ_FAILED);
  EXPECT_EQ(http.GetLastErrorCode(), 12156u);  // redirect failed
  EXPECT_TRUE(response.isEmpty());
}

TEST_F(VHttpPeerTest, TheRememberedProtocolFollowsWhatWorkedPerHost) {
  TrustTestCa();
  const CVString httpOnly(W(Nginx().HttpOnlyAddress()));
  VHttp http(nullptr, 10000, nullptr);
  ByteBuffer response;
  // No protocol is passed, so VHttp has to find one that works; this address answers over HTTP
  // only.
  ASSERT_EQ(http.DownloadHttpContent(httpOnly, u"via", response, true, nullptr, nullptr), HTTP_REQ_OK);
  RegistryKey key;
  ASSERT_TRUE(key.OpenRegistryKey(
      HKEY_CURRENT_USER, User::GetUserBasePathFromRegistry(true) + CVString(u"HTTP_DOWNLOAD_PROTOCOLS")));
  // The host is the name of the value and the protocol that worked is its content, so each host is
  // remembered separately.
  EXPECT_EQ(key.GetLongValue(httpOnly, -1), PROTOCOL_HTTP);

  // HTTPS works on the main host at once: nothing needs remembering.
  ASSERT_EQ(http.DownloadHttpContent(Host(), u"small.bin?remembered", response, true, nullptr, nullptr),
            HTTP_REQ_OK);
  EXPECT_FALSE(key.HasValue(Host()));
  // The query string makes this request unique in the shared log. One line means one attempt, so
  // HTTPS succeeded without a second try.
  EXPECT_EQ(LogLinesWith("/small.bin?remembered").size(), 1u);
  // rfind with position 0 can match only at the start, which makes it a prefix test: the log line
  // has to begin with the protocol.
  EXPECT_EQ(LogLinesWith("/small.bin?remembered").front().rfind("https GET", 0), 0u);

  // 401 on both protocols: both are tried, nothing is remembered.
  EXPECT_EQ(http.DownloadHttpContent(Host(), u"secret/data.txt?both", response, true, nullptr, nullptr),
            HTTP_REQ_UNAUTHORIZED);
  const std::vector<std::string> attempts = LogLinesWith("/secret/data.txt?both");
  // An ASSERT, because the next lines index both entries. Their order shows that HTTPS is tried
  // first and HTTP after it.
  ASSERT_EQ(attempts.size(), 2u);
  EXPECT_EQ(attempts[0].rfind("https GET", 0), 0u);
  EXPECT_EQ(attempts[1].rfind("http GET", 0), 0u);
  EXPECT_FALSE(key.HasValue(Host()));
}

TEST_F(VHttpPeerTest, UnderscoreEscapedQueryCharactersArrivePercentEncoded) {
  CVString value(u"application/octet-stream");
  VHttp::UnderscoreEncodeStringForUseAsUrlParameter(value);
  // Sent as it is, this value would split into two parameters, x=a and b=c.
  CVString other(u"a&b=c");
  VHttp::UnderscoreEncodeStringForUseAsUrlParameter(other);
  // The values are encoded before they are joined. Encoding the finished path instead would also
  // hit the '&' and '=' that separate the parameters.
  const CVString path = CVString(u"echo?type=") + value + CVString(u"&x=") + other;
  VHttp http(nullptr, 10000, nullptr);
  ByteBuffer response;
  ASSERT_EQ(http.DownloadHttpContent(Host(), path, response, true, nullptr, nullptr, PROTOCOL_HTTP),
            HTTP_REQ_OK);
  // The x in brackets at the end is not the x parameter but the X-Test request header, as the GET
  // with "X-Test: hello" below shows; this request sends no such header.
  EXPECT_EQ(Text(response), "query=[type=application%2Foctet-stream&x=a%26b%3Dc] x=[]\n");
  // The log gives the request as it arrived, so the percent form was already on the wire and was
  // not produced by the echo page.
  EXPECT_EQ(LogLinesWith("\"/echo?type=application%2Foctet-stream&x=a%26b%3Dc\" 200").size(), 1u);
}

TEST_F(VHttpPeerTest, PostsAndGetsCarryTheirHeadersAndBodies) {
  VHttp http(nullptr, 10000, nullptr);
  ByteBuffer posted;
  // The explicit length 5 leaves out the literal's terminating zero, which would otherwise make
  // the server report 6 bytes.
  ASSERT_TRUE(http.PostToServer(Host(), u"post", u"Content-Type: text/plain", ByteBuffer("12345", 5), posted,
                                nullptr, nullptr, PROTOCOL_HTTP, false));
  EXPECT_EQ(Text(posted), "length=[5] type=[text/plain]\n");
  ByteBuffer got;
  ASSERT_TRUE(
      http.GetFromServer(Host(), u"echo?q=1", u"X-Test: hello", got, nullptr, nullptr, PROTOCOL_HTTP, false));
  EXPECT_EQ(Text(got), "query=[q=1] x=[hello]\n");
}

TEST_F(VHttpPeerTest, FullUrlDownloadsUseTheRememberedProtocolAndWriteTheFile) {
  TrustTestCa();
  VHttp http(nullptr, 20000, nullptr);
  const std::string file = m_environment.Dir() + "/large.bin";
  ASSERT_TRUE(
      http.DownloadHttpContentToFileUsingFullURL(CVString(W("http://" + Nginx().Address() + "/large.bin")),
                                                 CVString(W(file)), true, nullptr, nullptr, PROTOCOL_HTTP));
  EXPECT_TRUE(peers::ReadFileText(file) == peers::NginxServer::LargeBody());
  // back() is needed here: the large-file test requests the same path, so older lines may match as
  // well. Both the URL and the last argument say HTTP, yet the request must have gone out over
  // HTTPS.
  EXPECT_EQ(LogLinesWith("/large.bin").back().rfind("https GET", 0), 0u)
      << "the URL's scheme does not decide";
  // Nothing is written when the download fails.
  const std::string missing = m_environment.Dir() + "/missing.txt";
  // This URL has no scheme in front of the address, a form the full-URL methods are given as well.
  EXPECT_FALSE(http.DownloadHttpContentToFileUsingFullURL(CVString(W(Nginx().Address() + "/missing")),
                                                          CVString(W(missing)), true, nullptr, nullptr,
                                                          PROTOCOL_HTTP));
  EXPECT_FALSE(std::filesystem::exists(missing));
  ByteBuffer buffer;
  // The scheme is written in capitals, so it has to be recognised whatever its case.
  EXPECT_TRUE(http.DownloadHttpContentToByteBufferUsingFullURL(
      CVString(W("HTTPS://" + Nginx().Address() + "/small.bin")), true, nullptr, nullptr, PROTOCOL_HTTP,
      buffer));
  EXPECT_TRUE(Text(buffer) == peers::NginxServer::SmallBody());
}

TEST_F(VHttpPeerTest, TheUsersProxyIsUsedUnlessTheNoProxyFlagIsGiven) {
  TrustTestCa();
  peers::TinyproxyServer proxy;
  ASSERT_TRUE(proxy.Start()) << proxy.Error();
  // Both variables name the same proxy, one for each protocol of the target. They stay set to the
  // end of the test, so whether a request goes direct depends on the flag in the call.
  m_environment.Env().Set("http_proxy", proxy.Url());
  m_environment.Env().Set("https_proxy", proxy.Url());
  VHttp http(nullptr, 10000, nullptr);
  ByteBuffer viaProxy;
  ASSERT_EQ(http.DownloadHttpContent(Host(), u"via", viaProxy, false, nullptr, nullptr, PROTOCOL_HTTP),
            HTTP_REQ_OK);
  // The page echoes the Via header that a proxy adds to a forwarded request; the proxy's name in
  // it proves the route, and empty brackets prove a direct connection.
  EXPECT_NE(Text(viaProxy).find("tinyproxy"), std::string::npos) << Text(viaProxy);
  ByteBuffer direct;
  // Only the fourth argument differs from the call before: true bypasses the proxy although the
  // variables still name it.
  ASSERT_EQ(http.DownloadHttpContent(Host(), u"via", direct, true, nullptr, nullptr, PROTOCOL_HTTP),
            HTTP_REQ_OK);
  EXPECT_EQ(Text(direct), "via=[]\n");

  // HTTPS goes through the proxy's tunnel.
  const size_t logBefore = proxy.Log().size();
  ByteBuffer tunnelled;
  ASSERT_EQ(
      http.DownloadHttpContent(Host(), u"small.bin", tunnelled, false, nullptr, nullptr, PROTOCOL_HTTPS),
      HTTP_REQ_OK);
  // CONNECT is the HTTP method that asks a proxy for a raw tunnel. TLS then runs end to end, so
  // the nginx certificate is still checked against the test CA.
  EXPECT_NE(proxy.Log().substr(logBefore).find("CONNECT"), std::string::npos) << proxy.Log();

  // The bypass list counts only where the caller asks for it.
  m_environment.Env().Set("no_proxy", Nginx().Address());
  ByteBuffer listed;
  // The server is on the no_proxy list now, but with false as the last argument the list is
  // ignored and the request still takes the proxy. The same call with true below goes direct.
  ASSERT_TRUE(http.GetFromServer(Host(), u"via", CVString(), listed, nullptr, nullptr, PROTOCOL_HTTP, false));
  EXPECT_NE(Text(listed).find("tinyproxy"), std::string::npos);
  ByteBuffer bypassed;
  ASSERT_TRUE(
      http.GetFromServer(Host(), u"via", CVString(), bypassed, nullptr, nullptr, PROTOCOL_HTTP, true));
  EXPECT_EQ(Text(bypassed), "via=[]\n");
}

}  // namespace
