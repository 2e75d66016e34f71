// VHttp and the WinHTTP transport under it against nginx on loopback
// (scripts/wine_peers.sh): downloads over HTTP and HTTPS compared by
// sha256, the trust of the certificate store, status codes and
// authentication, a refused port, a server that hangs up or breaks off in
// mid-body, a stopped download to a file, and handles closed in the
// middle of a body.
#include <v2coms/vhttp.h>
#include <v2coms/vhttp_sink.h>

#include "commdll/vhttp_support.h"
#include "common/scoped_library_directories.h"
#include "winpeers/support/peer_values.h"

#include <platform/event.h>
#include <platform/http_transport.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

using Clock = std::chrono::steady_clock;

long long MsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

std::string Text(const ByteBuffer &buffer) {
  return std::string(reinterpret_cast<const char *>(buffer.Bytes().data()), buffer.Bytes().size());
}

CVString W(const std::string &text) {
  return CVString(v2util::Widen(text));
}

std::wstring WideText(const std::string &text) {
  const std::u16string wide = v2util::Widen(text);
  return std::wstring(wide.begin(), wide.end());
}

std::vector<std::string> NamesIn(const std::string &dir) {
  std::vector<std::string> names;
  for (const auto &entry : std::filesystem::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

const char *Name(HTTP_DOWNLOAD_PROTOCOLS protocol) {
  return protocol == PROTOCOL_HTTPS ? "https" : "http";
}

class VHttpWinPeerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!winpeer::PeersGiven()) GTEST_SKIP() << winpeer::kRunByScript;
    ASSERT_FALSE(m_places.Root().empty());
  }

  static CVString Host() { return W(winpeer::PeerValue("HTTP_HOST")); }
  // The port nginx serves protocol on (with the trusted CA for HTTPS).
  static uint16_t PortOf(HTTP_DOWNLOAD_PROTOCOLS protocol) {
    return winpeer::PeerPort(protocol == PROTOCOL_HTTPS ? "HTTPS_PORT" : "HTTP_PORT");
  }
  // A VHttp object aimed at protocol's port.
  static std::unique_ptr<VHttp> Client(HTTP_DOWNLOAD_PROTOCOLS protocol, uint32_t limitMs = 20000,
                                       void *stop = nullptr, VHttpProgressSink *progress = nullptr) {
    auto http = std::make_unique<VHttp>(stop, limitMs, progress);
    http->SetServerPort(PortOf(protocol));
    return http;
  }
  // A folder of the test's own for files, holding "firmware.bin" with
  // the old content.
  std::string TargetFolder(const std::string &name) {
    const std::string dir = m_places.Root() + "/" + name;
    std::filesystem::create_directory(dir);
    std::ofstream(dir + "/firmware.bin", std::ios::binary | std::ios::trunc) << "the old firmware";
    return dir;
  }

  test_support::ScopedLibraryDirectories m_places{"v2coms-winpeer-"};
};

TEST_F(VHttpWinPeerTest, DownloadsOverHttpAndHttpsMatchTheServedFile) {
  for (HTTP_DOWNLOAD_PROTOCOLS protocol : {PROTOCOL_HTTP, PROTOCOL_HTTPS}) {
    SCOPED_TRACE(Name(protocol));
    vhttp_test::RecordingProgress progress;
    std::unique_ptr<VHttp> http = Client(protocol, 60000, nullptr, &progress);
    ByteBuffer response;
    ASSERT_EQ(http->DownloadHttpContent(Host(), u"file.bin", response, true, nullptr, nullptr, protocol),
              HTTP_REQ_OK)
        << "error " << http->GetLastErrorCode();
    EXPECT_EQ(winpeer::Sha256(Text(response)), winpeer::PeerValue("FILE_SHA256"));
    const std::vector<int32_t> percents = progress.Percents();
    ASSERT_FALSE(percents.empty());
    EXPECT_EQ(percents.back(), 100);
    EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));

    // Streamed into a file that replaces the old one when complete.
    const std::string dir = TargetFolder(std::string("whole-") + Name(protocol));
    VHttpFileSink file;
    ASSERT_TRUE(file.Open(W(dir + "/firmware.bin"))) << file.GetErrorCode();
    ASSERT_EQ(http->DownloadHttpContent(Host(), u"/file.bin", file, true, nullptr, nullptr, protocol),
              HTTP_REQ_OK);
    ASSERT_TRUE(file.Commit()) << file.GetErrorCode();
    EXPECT_EQ(winpeer::Sha256OfFile(dir + "/firmware.bin"), winpeer::PeerValue("FILE_SHA256"));
    EXPECT_EQ(NamesIn(dir), std::vector<std::string>{"firmware.bin"});
  }
}

// The run's CA is in the LocalMachine Root store (wine_peers.sh put it
// there); the other CA is in none. http.ca_bundle means nothing here: the
// store is the only trust.
TEST_F(VHttpWinPeerTest, OnlyACertificateOfACaInTheRootStoreIsTrusted) {
  ByteBuffer response;
  std::unique_ptr<VHttp> trusted = Client(PROTOCOL_HTTPS);
  ASSERT_EQ(
      trusted->DownloadHttpContent(Host(), u"small.bin", response, true, nullptr, nullptr, PROTOCOL_HTTPS),
      HTTP_REQ_OK)
      << "error " << trusted->GetLastErrorCode();
  EXPECT_EQ(winpeer::Sha256(Text(response)), winpeer::PeerValue("SMALL_SHA256"));

  VHttp other(nullptr, 20000, nullptr);
  other.SetServerPort(winpeer::PeerPort("OTHER_CA_PORT"));
  ByteBuffer refused;
  EXPECT_EQ(other.DownloadHttpContent(Host(), u"small.bin", refused, true, nullptr, nullptr, PROTOCOL_HTTPS),
            HTTP_REQ_FAILED);
  // Windows reports a secure failure (12175) after its SECURE_FAILURE
  // notice; wine 8 sends no such notice and fails the request with the
  // channel error 12157.
  EXPECT_TRUE(other.GetLastErrorCode() == 12175u || other.GetLastErrorCode() == 12157u)
      << other.GetLastErrorCode();
  EXPECT_FALSE(other.HasResponseStatus());
  EXPECT_TRUE(refused.isEmpty());

  other.SetAcceptUnverifiedCertificates(true);
  EXPECT_EQ(other.DownloadHttpContent(Host(), u"small.bin", refused, true, nullptr, nullptr, PROTOCOL_HTTPS),
            HTTP_REQ_OK);
  EXPECT_EQ(winpeer::Sha256(Text(refused)), winpeer::PeerValue("SMALL_SHA256"));
}

TEST_F(VHttpWinPeerTest, StatusCodesAuthenticationAndRedirectsFollowTheRules) {
  // The credentials are WCHAR texts, which are wchar_t on Windows.
  const std::wstring user = WideText(winpeer::PeerValue("HTTP_USER"));
  const std::wstring password = WideText(winpeer::PeerValue("HTTP_PASSWORD"));
  const std::wstring wrong = L"not-the-password";
  struct Case {
    const char16_t *path;
    bool ignoreErrors;
    const WCHAR *user;
    const WCHAR *password;
    HTTP_REQ_STATUS expected;
    uint32_t status;
    std::string body;  // "small.bin": that file
  } const cases[] = {
      {u"missing", false, nullptr, nullptr, HTTP_REQ_FAILED, 404, ""},
      {u"missing", true, nullptr, nullptr, HTTP_REQ_OK, 404, "no such page\n"},
      {u"broken", false, nullptr, nullptr, HTTP_REQ_FAILED, 500, ""},
      {u"secret/data.txt", false, nullptr, nullptr, HTTP_REQ_UNAUTHORIZED, 401, ""},
      {u"secret/data.txt", false, user.c_str(), wrong.c_str(), HTTP_REQ_UNAUTHORIZED, 401, ""},
      {u"secret/data.txt", false, user.c_str(), nullptr, HTTP_REQ_UNAUTHORIZED, 401, ""},
      {u"secret/data.txt", false, user.c_str(), password.c_str(), HTTP_REQ_OK, 200, "secret data\n"},
      {u"moved", false, nullptr, nullptr, HTTP_REQ_OK, 200, "small.bin"},
  };
  for (HTTP_DOWNLOAD_PROTOCOLS protocol : {PROTOCOL_HTTP, PROTOCOL_HTTPS}) {
    for (const Case &c : cases) {
      SCOPED_TRACE(v2util::Narrow(c.path) + " " + Name(protocol));
      std::unique_ptr<VHttp> http = Client(protocol);
      http->SetIgnoreHTTPErrors(c.ignoreErrors);
      ByteBuffer response;
      EXPECT_EQ(http->DownloadHttpContent(Host(), c.path, response, true, c.user, c.password, protocol),
                c.expected);
      EXPECT_EQ(http->GetStatusCode(), c.status);
      EXPECT_EQ(http->GetLastErrorCode(), 0u);  // the status tells why
      if (c.body == "small.bin") {
        EXPECT_EQ(winpeer::Sha256(Text(response)), winpeer::PeerValue("SMALL_SHA256"));
      } else {
        EXPECT_EQ(Text(response), c.body);
      }
    }
  }
}

TEST_F(VHttpWinPeerTest, ARefusedPortAHangUpAndABodyCutShortFailSayingWhy) {
  struct Case {
    const char *name;
    const char16_t *path;
    bool closedPort;
    uint32_t error;
    uint32_t alsoSeen;  // what WinHTTP says where the Linux backend says error
    size_t leastKept;   // bytes of the body that arrived before the end
  } const cases[] = {
      {"nobody listens on the port", u"small.bin", true, 12029, 12029, 0},
      // WinHTTP (wine 8's too) calls an answer that never came an invalid
      // server response; libcurl a lost connection.
      {"nginx closes without an answer (444)", u"hangup", false, 12030, 12152, 0},
      {"the body ends before its Content-Length", u"cut.bin", false, 12030, 12030, 100 * 1024},
  };
  for (HTTP_DOWNLOAD_PROTOCOLS protocol : {PROTOCOL_HTTP, PROTOCOL_HTTPS}) {
    for (const Case &c : cases) {
      SCOPED_TRACE(std::string(c.name) + " " + Name(protocol));
      std::unique_ptr<VHttp> http = Client(protocol, 10000);
      if (c.closedPort) http->SetServerPort(winpeer::PeerPort("CLOSED_PORT"));
      ByteBuffer response;
      const auto start = Clock::now();
      EXPECT_EQ(http->DownloadHttpContent(Host(), c.path, response, true, nullptr, nullptr, protocol),
                HTTP_REQ_FAILED);
      // The cut body waits for nginx's 1 s upstream time-out.
      EXPECT_LT(MsSince(start), 5000);
      const uint32_t error = http->GetLastErrorCode();
      EXPECT_TRUE(error == c.error || error == c.alsoSeen) << error;
      EXPECT_GE(response.getDword(), c.leastKept);
      EXPECT_LT(response.getDword(), 8u * 1024 * 1024);
    }
  }
}

TEST_F(VHttpWinPeerTest, AStoppedOrBrokenDownloadToAFileLeavesTheOldFileAndNothingElse) {
  struct Case {
    const char *name;
    const char16_t *path;
    bool stop;  // the stop event is set 300 ms into the trickled body (8 MiB at 1 MiB/s)
    uint32_t error;
  } const cases[] = {
      {"stopped in the middle of a trickled body", u"slow.bin", true, 12017},
      {"the body ends before its Content-Length", u"cut.bin", false, 12030},
      {"a 404", u"missing", false, 0},
  };
  for (HTTP_DOWNLOAD_PROTOCOLS protocol : {PROTOCOL_HTTP, PROTOCOL_HTTPS}) {
    for (const Case &c : cases) {
      SCOPED_TRACE(std::string(c.name) + " " + Name(protocol));
      const std::string dir =
          TargetFolder(std::string("failed-") + Name(protocol) + "-" + std::to_string(&c - cases));
      platform::Event stop(platform::EventReset::Manual);
      std::unique_ptr<VHttp> http = Client(protocol, 20000, c.stop ? &stop : nullptr);
      Clock::time_point stoppedAt = Clock::now();
      std::thread stopper;
      if (c.stop) {
        stopper = std::thread([&] {
          std::this_thread::sleep_for(300ms);
          stoppedAt = Clock::now();
          stop.Set();
        });
      }
      HTTP_REQ_STATUS result = HTTP_REQ_OK;
      {
        VHttpFileSink file;
        ASSERT_TRUE(file.Open(W(dir + "/firmware.bin"))) << file.GetErrorCode();
        result = http->DownloadHttpContent(Host(), c.path, file, true, nullptr, nullptr, protocol);
        // Not committed: the temporary file goes with the sink.
      }
      if (stopper.joinable()) stopper.join();
      EXPECT_EQ(result, HTTP_REQ_FAILED);
      EXPECT_EQ(http->GetLastErrorCode(), c.error);
      if (c.stop) {
        EXPECT_LT(MsSince(stoppedAt), 1000) << "the stop ends the transfer";
      }
      EXPECT_EQ(NamesIn(dir), std::vector<std::string>{"firmware.bin"}) << "no temporary file stays";
      std::ifstream in(dir + "/firmware.bin", std::ios::binary);
      EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()),
                "the old firmware");
    }
  }
}

// ---------------------------------------------------------------------------
// The transport itself: handles closed while a read waits on a stalled body

// A GET of the trickled file through the transport, with every notice of
// the request recorded.
struct TrickledRead {
  TrickledRead() {
    session =
        platform::HttpOpen("winpeer", platform::HttpAccessType::NoProxy, "", "", platform::kHttpFlagAsync);
    platform::HttpSetStatusCallback(session, &vhttp_test::NoticeRecorder::Callback);
    connection =
        platform::HttpConnect(session, winpeer::PeerValue("HTTP_HOST"), winpeer::PeerPort("HTTP_PORT"));
    request = platform::HttpOpenRequest(connection, "GET", "/slow.bin", 0);
  }
  ~TrickledRead() {
    if (request) platform::HttpCloseHandle(request);
    if (connection) platform::HttpCloseHandle(connection);
    if (session) platform::HttpCloseHandle(session);
  }
  // Sends, takes the head and reads the first 256 KiB (past what nginx
  // sends at once), then asks for the next piece, which is on its way.
  bool StartAReadInTheTrickle() {
    if (!platform::HttpSendRequest(request, nullptr, 0, reinterpret_cast<uintptr_t>(&notices))) return false;
    auto sent = notices.WaitFor(platform::kHttpStatusSendRequestComplete, from, 5s);
    if (!sent || sent->status != platform::kHttpStatusSendRequestComplete) return false;
    if (!platform::HttpReceiveResponse(request)) return false;
    auto head = notices.WaitFor(platform::kHttpStatusHeadersAvailable, from, 5s);
    if (!head || head->status != platform::kHttpStatusHeadersAvailable) return false;
    for (int reads = 0; reads < 1000 && received < 300 * 1024; ++reads) {
      if (!platform::HttpReadData(request, buffer.data(), static_cast<uint32_t>(buffer.size()))) return false;
      auto done = notices.WaitFor(platform::kHttpStatusReadComplete, from, 5s);
      if (!done || done->status != platform::kHttpStatusReadComplete || done->length == 0) return false;
      received += done->length;
    }
    return platform::HttpReadData(request, buffer.data(), static_cast<uint32_t>(buffer.size()));
  }

  vhttp_test::NoticeRecorder notices;
  size_t from = 0;
  size_t received = 0;
  std::vector<uint8_t> buffer = std::vector<uint8_t>(16384);
  platform::HttpHandle session = 0;
  platform::HttpHandle connection = 0;
  platform::HttpHandle request = 0;
};

// After the close the read ends as cancelled (12017) if it ends at all,
// never with data, nothing more lands in the caller's buffer, and the
// request's last notice, HANDLE_CLOSING, comes. Windows cancels the read
// at once; wine 8 lets it finish first, which the trickle makes quick (a
// read that waits on a silent server would wait there for its receive
// time-out under wine).
TEST_F(VHttpWinPeerTest, ClosingARequestOrItsSessionInTheMiddleOfABodyEndsItsRead) {
  for (bool wholeSession : {false, true}) {
    SCOPED_TRACE(wholeSession ? "the session is closed" : "the request is closed");
    TrickledRead trickled;
    ASSERT_TRUE(trickled.StartAReadInTheTrickle());
    const platform::HttpHandle request = trickled.request;
    const auto closedAt = Clock::now();
    if (wholeSession) {
      ASSERT_TRUE(platform::HttpCloseHandle(trickled.session));
      trickled.session = trickled.connection = 0;
    } else {
      ASSERT_TRUE(platform::HttpCloseHandle(request));
    }
    trickled.request = 0;
    std::fill(trickled.buffer.begin(), trickled.buffer.end(), uint8_t{0xA5});
    std::optional<vhttp_test::NoticeRecorder::Notice> notice;
    for (int notices = 0; notices < 10; ++notices) {
      notice = trickled.notices.WaitFor(platform::kHttpStatusHandleClosing, trickled.from, 5s);
      ASSERT_TRUE(notice) << "no HANDLE_CLOSING after the close";
      if (notice->status == platform::kHttpStatusHandleClosing) break;
      EXPECT_EQ(notice->error, platform::kHttpErrorOperationCancelled);
    }
    EXPECT_EQ(notice->status, platform::kHttpStatusHandleClosing);
    EXPECT_LT(MsSince(closedAt), 2000);
    EXPECT_TRUE(std::all_of(trickled.buffer.begin(), trickled.buffer.end(), [](uint8_t b) {
      return b == 0xA5;
    })) << "the caller's buffer was written after the close";
    EXPECT_FALSE(platform::HttpReadData(request, trickled.buffer.data(), 16384));
    EXPECT_EQ(platform::HttpGetLastError(), platform::kHttpErrorInvalidHandle);
  }
}

}  // namespace
