// VHttp: the URL text operations, the transport's refusal of bad input,
// and the request engine against small scripted servers on loopback
// (stalls, early closes, pieces, endless heads and bodies, stops, the
// remembered protocol). Suites start with VHttp so the ThreadSanitizer run
// picks them.
#include <v2coms/vhttp.h>

#include "commdll/vhttp_support.h"
#include "peers/support/stall_server.h"

#include <v2util/registrykey.h>

#include <platform/event.h>
#include <platform/http_transport.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <thread>

using namespace std::chrono_literals;
using peers::Script;
using peers::ScriptedHttpServer;
using peers::ScriptEnd;
using peers::ScriptStep;
using vhttp_test::N;
using vhttp_test::Text;
using vhttp_test::W;

namespace {

using Clock = std::chrono::steady_clock;

// The transport's own tests need no privileged port.
constexpr int kUnprivilegedPort = 18080;

// Undoes percent escapes without using any VHttp code, so the encoding tests have an independent
// check. For "a%26b" the '%' at index 1 takes "26" as hex and appends '&', then i skips to 'b'.
// Two characters that do not start with a hex digit would make std::stoi throw.
std::string PercentDecode(const std::string &text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // Both digits must lie inside the text: "%2F" passes with 0 + 2 < 3, while a '%' with fewer
    // than two characters after it is copied as it stands.
    if (text[i] == '%' && i + 2 < text.size()) {
      out.push_back(static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16)));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

// Whole milliseconds, rounded down, on a clock that does not jump when the system time is set.
// Upper and lower bounds in the tests compare against this truncated value.
long long MsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// The length is what the head announces, not what gets sent. Several tests announce more than
// their script delivers, so that the client is left waiting or is cut off.
std::string ResponseHead(size_t contentLength) {
  return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(contentLength) + "\r\n\r\n";
}

// ---------------------------------------------------------------------------
// URL text operations

struct UnderscoreCase {
  const char *text;
  const char *encoded;
  // Counts the characters escaped, not the growth of the text: "a_b&c=d" has three, and each adds
  // a three-character "__x" mark in front of itself.
  int replacements;
  const char *percent;  // after ConvertUnderscoreEncodingToPercentEncoding
};

// The underscore is escaped too, which is what keeps the encoding reversible. A literal "__x" in
// the input, as in "a__xb", becomes "a", "__x_", "__x_", "xb", so it can't be mistaken for an
// escape mark on the way back. Converting to percent form turns "__x_" into a plain '_' and the
// other five marked characters into %XX.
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
    // Works in place on the text that was just encoded, so the three expectations follow one
    // string through both steps.
    VHttpTestPeer::ConvertToPercent(text);
    EXPECT_EQ(N(text), c.percent);
    // The round trip holds for this table because none of its inputs contains a '%'. A literal
    // percent sign passes through the encoder's six characters unmarked and would need its own
    // expectation.
    EXPECT_EQ(PercentDecode(N(text)), c.text);
  }
}

// The path goes in and comes back through the same variable. With ok false, result repeats the
// input, because a failed call must leave the path alone.
struct EncodePathCase {
  const char *host;
  HTTP_DOWNLOAD_PROTOCOLS protocol;
  const char *path;
  bool ok;
  const char *result;
};

// The part from '?' or '#' on is converted: "c=d__x:e__x_f" gives "c=d%3Ae_f", since "__x:"
// becomes %3A and "__x_" falls back to '_'. A missing leading slash is added, an existing one is
// not doubled, and an empty path becomes "/". IPv6 hosts are taken bare or in brackets.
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
    // CVString path is both input and output here, so the next check covers the rewritten text on
    // success and the untouched text on failure.
    EXPECT_EQ(VHttpTestPeer::EncodePath(CVString(W(c.host)), c.protocol, path), c.ok);
    EXPECT_EQ(N(path), c.result);
  }
}

// The path part is expected without its leading slash; EncodeUrlPathAndExtraInfo is the operation
// that puts one back.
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
  // A std::string rather than a character pointer, because one case holds a NUL byte in the middle
  // and a pointer would end the text there.
  std::string host;
  bool valid;
};

TEST(VHttpTransportTest, HostsAreCheckedWithoutResolving) {
  // The length limit is inclusive: 255 characters pass and 256 fail. A zone follows a bare IPv6
  // address after '%', but inside brackets after the escaped form "%25", so "[fe80::1%254]" names
  // zone 4 and "[fe80::1%25]" has an empty zone. A port is not part of a host, hence "host:80" is
  // refused.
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
  // Opens the chain in the order it needs: the request comes from the connection and the
  // connection from the session. Results are not checked here, so a test that depends on the
  // request asserts that it is not 0.
  UnsentRequest() {
    session = platform::HttpOpen("test", platform::HttpAccessType::NoProxy, "", "", platform::kHttpFlagAsync);
    connection = platform::HttpConnect(session, "127.0.0.1", 80);
    request = platform::HttpOpenRequest(connection, "GET", "/", 0);
  }
  // Closes the children before their parents, the reverse of the order in which they were opened.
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
  // Lines must be divided by a full CRLF, and the last one may leave it out. A lone CR or LF is
  // refused, since some receivers would read it as a line end, and so is a blank line, which would
  // end the head. A tab inside a value is allowed. The NUL case passes its length of 10 so that
  // the byte after the NUL is kept.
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
    // New handles for each case, so headers accepted earlier can't influence the next result.
    UnsentRequest handles;
    ASSERT_NE(handles.request, 0u);
    EXPECT_EQ(platform::HttpAddRequestHeaders(handles.request, c.headers, platform::kHttpAddRequestHeaderAdd),
              c.accepted);
    // The error code is looked at after a refusal only; nothing is expected of it after a
    // successful call.
    if (!c.accepted) {
      EXPECT_EQ(platform::HttpGetLastError(), platform::kHttpErrorInvalidParameter);
    }
  }
}

TEST(VHttpTransportTest, RefusesPathsVerbsAndHandlesThatAreNotValid) {
  UnsentRequest handles;
  // A space would end the target early in the request line "GET /a b HTTP/1.1", so the path is
  // refused when the request is opened and no handle (0) comes back.
  EXPECT_EQ(platform::HttpOpenRequest(handles.connection, "GET", "/a b", 0), 0u);
  EXPECT_EQ(platform::HttpGetLastError(), platform::kHttpErrorInvalidUrl);
  EXPECT_EQ(platform::HttpOpenRequest(handles.connection, "GET", "/a\r\nX: y", 0), 0u);
  // The same holds for the verb, which the request line also ends at its first space.
  EXPECT_EQ(platform::HttpOpenRequest(handles.connection, "GE T", "/", 0), 0u);
  EXPECT_EQ(platform::HttpConnect(handles.session, "127.0.0.1", 0), 0u);
  // A closed handle stays refused, and a connection is no request.
  EXPECT_FALSE(platform::HttpReadData(handles.connection, nullptr, 0));
  // A live handle of the wrong kind and a handle that was already closed are told apart: this
  // error is for the first, the invalid handle error below is for the second.
  EXPECT_EQ(platform::HttpGetLastError(), platform::kHttpErrorIncorrectHandleType);
  // Keeps the number after closing it, to show that an old value is rejected rather than taken for
  // a live request.
  const platform::HttpHandle closed = platform::HttpOpenRequest(handles.connection, "GET", "/", 0);
  ASSERT_TRUE(platform::HttpCloseHandle(closed));
  EXPECT_FALSE(platform::HttpSetOption(closed, platform::kHttpOptionSendTimeout, 1));
  EXPECT_EQ(platform::HttpGetLastError(), platform::kHttpErrorInvalidHandle);
  // Basic authentication joins name and password with a colon, so a name containing one could not
  // be divided again at the right place.
  EXPECT_FALSE(platform::HttpSetCredentials(handles.request, 0, 1, "us:er", "pw"));
}

// ---------------------------------------------------------------------------
// The transport used directly: a recorder of notifications

class NoticeRecorder {
 public:
  // One notification copied into plain values, so that it can be examined after the callback has
  // returned.
  struct Notice {
    uint32_t status;
    // For a completed read this is the number of bytes placed in the buffer, and 0 marks the end
    // of the body.
    uint32_t length;
    // Filled for kHttpStatusRequestError alone and 0 for other notices.
    uint32_t error;
    // Taken inside the callback, so time measurements do not include how long the waiting test
    // thread took to wake up.
    Clock::time_point when;
  };

  // Static because the transport takes a plain function. The recorder is found through the context
  // value, which is the address DirectRequest::Start passes to HttpSendRequest; the recorder must
  // therefore stay in place while the request is open.
  static void Callback(platform::HttpHandle handle, uintptr_t context, uint32_t status, void *info,
                       uint32_t infoLength) {
    // A notice without a context has no recorder to go to, and casting 0 would give a null
    // pointer.
    if (context == 0) return;
    auto *self = reinterpret_cast<NoticeRecorder *>(context);
    Notice notice{status, infoLength, 0, Clock::now()};
    // Info is read as an HttpAsyncResult for this status alone; for other statuses it may point to
    // something else.
    if (status == platform::kHttpStatusRequestError) {
      notice.error = static_cast<const platform::HttpAsyncResult *>(info)->error;
    }
    std::lock_guard lock(self->m_mutex);
    self->m_vNotices.push_back(notice);
    self->m_changed.notify_all();
  }

  // Waits for a notice with status after the first `from` notices.
  std::optional<Notice> WaitFor(uint32_t status, size_t &from, std::chrono::milliseconds limit) {
    // The position `from` is both input and output. The scan moves it past skipped notices and
    // past the one returned, so successive calls with the same variable also check the order of
    // arrival.
    std::unique_lock lock(m_mutex);
    // One fixed deadline for the whole wait; notices that do not match wake the loop but do not
    // extend the time.
    const auto deadline = Clock::now() + limit;
    for (;;) {
      for (; from < m_vNotices.size(); ++from) {
        if (m_vNotices[from].status == status) return m_vNotices[from++];
        // An error ends the wait whatever status was asked for, so a failed request does not run
        // into the timeout. Callers that need the requested status must compare it in the returned
        // notice.
        if (m_vNotices[from].status == platform::kHttpStatusRequestError) return m_vNotices[from++];
      }
      if (m_changed.wait_until(lock, deadline) == std::cv_status::timeout) return std::nullopt;
    }
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  // Guarded by m_mutex. Entries are appended and not removed, which keeps the positions held by
  // callers valid; WaitFor returns a copy because an append may move the elements.
  std::vector<Notice> m_vNotices;
};

struct DirectRequest {
  DirectRequest(const std::string &host, uint16_t port) {
    session = platform::HttpOpen("test", platform::HttpAccessType::NoProxy, "", "", platform::kHttpFlagAsync);
    // The callback is set on the session, not on the request; notices about the request opened
    // below arrive through it.
    platform::HttpSetStatusCallback(session, &NoticeRecorder::Callback);
    connection = platform::HttpConnect(session, host, port);
    request = platform::HttpOpenRequest(connection, "GET", "/", 0);
  }
  ~DirectRequest() {
    // A test that closes the request itself sets it to 0 first, so that it is not closed a second
    // time here.
    if (request) platform::HttpCloseHandle(request);
    platform::HttpCloseHandle(connection);
    platform::HttpCloseHandle(session);
  }
  // Sends and waits for the head.
  bool Start() {
    size_t from = 0;
    // From here on the notices carry the recorder's address as their context.
    if (!platform::HttpSendRequest(request, nullptr, 0, reinterpret_cast<uintptr_t>(&recorder))) return false;
    auto sent = recorder.WaitFor(platform::kHttpStatusSendRequestComplete, from, 5s);
    // WaitFor also returns error notices, so having a value is not enough. The response may be
    // asked for once the send has completed.
    if (!sent || sent->status != platform::kHttpStatusSendRequestComplete) return false;
    if (!platform::HttpReceiveResponse(request)) return false;
    auto head = recorder.WaitFor(platform::kHttpStatusHeadersAvailable, from, 5s);
    // Remembers how far the notices were consumed. A test starts its own waits from this position
    // and so doesn't see the send and head notices again.
    m_uSeen = from;
    return head && head->status == platform::kHttpStatusHeadersAvailable;
  }
  NoticeRecorder recorder;
  size_t m_uSeen = 0;
  platform::HttpHandle session = 0;
  platform::HttpHandle connection = 0;
  platform::HttpHandle request = 0;
};

TEST(VHttpTransportTest, ClosingAStalledTransferEndsItWithinAMillisecondOrSo) {
  Script script;
  // Announces 100000 bytes and delivers 1000; Hold then keeps the connection open and silent, so
  // the second read has nothing to complete it.
  script.steps.push_back({ResponseHead(100000) + std::string(1000, 'x'), 0ms});
  script.end = ScriptEnd::Hold;
  ScriptedHttpServer server(script, kUnprivilegedPort);
  ASSERT_TRUE(server.Start());
  DirectRequest direct(server.Address(), kUnprivilegedPort);
  ASSERT_TRUE(direct.Start());
  std::vector<uint8_t> buffer(8192);
  size_t from = direct.m_uSeen;
  ASSERT_TRUE(platform::HttpReadData(direct.request, buffer.data(), 8192));
  auto first = direct.recorder.WaitFor(platform::kHttpStatusReadComplete, from, 5s);
  ASSERT_TRUE(first);
  // A read completes with what has arrived and does not wait for its 8192 bytes to fill.
  EXPECT_EQ(first->length, 1000u);
  // The next read waits on a silent server; closing ends it.
  ASSERT_TRUE(platform::HttpReadData(direct.request, buffer.data(), 8192));
  // Gives the second read time to be really waiting before the handle is closed.
  std::this_thread::sleep_for(50ms);
  const auto closedAt = Clock::now();
  ASSERT_TRUE(platform::HttpCloseHandle(direct.request));
  const platform::HttpHandle closed = direct.request;
  // The destructor must not close this handle again; the number lives on in `closed` for the last
  // check.
  direct.request = 0;
  auto cancelled = direct.recorder.WaitFor(platform::kHttpStatusRequestError, from, 5s);
  ASSERT_TRUE(cancelled);
  EXPECT_EQ(cancelled->error, platform::kHttpErrorOperationCancelled);
  // Continues after the cancellation notice, so this also requires the closing notice to come
  // after it. Had it come first, the wait above would have skipped it and this one would time out.
  auto closing = direct.recorder.WaitFor(platform::kHttpStatusHandleClosing, from, 5s);
  ASSERT_TRUE(closing);
  // Uses the time stamped in the callback, which leaves out the wake-up of this thread.
  const auto us = std::chrono::duration_cast<std::chrono::microseconds>(closing->when - closedAt).count();
  RecordProperty("close_to_handle_closing_us", std::to_string(us));
  EXPECT_LT(us, 20000) << "well above the ~1 ms the worker needs";
  EXPECT_FALSE(platform::HttpReadData(closed, buffer.data(), 8192));
}

TEST(VHttpTransportTest, ASlowReaderKeepsTheBufferedBodyBounded) {
  constexpr size_t kBody = 8 * 1024 * 1024;
  Script script;
  script.steps.push_back({ResponseHead(kBody) + std::string(kBody, 'b'), 0ms});
  ScriptedHttpServer server(script, kUnprivilegedPort);
  ASSERT_TRUE(server.Start());
  DirectRequest direct(server.Address(), kUnprivilegedPort);
  ASSERT_TRUE(direct.Start());
  // Let the server push while nobody reads.
  std::this_thread::sleep_for(200ms);
  platform::HttpRequestStatistics early;
  ASSERT_TRUE(platform::HttpQueryStatistics(direct.request, early));
  // With no reads outstanding the transport must stop taking data from the socket; receiving all 8
  // MiB in this pause would mean it had stored the whole body.
  EXPECT_LT(early.bodyBytesReceived, kBody);
  std::vector<uint8_t> buffer(65536);
  size_t total = 0;
  size_t from = direct.m_uSeen;
  // The bound merely keeps a body that never ends from hanging the test. With full 65536-byte
  // reads 128 would do, and shorter reads need more.
  for (int reads = 0; reads < 100000; ++reads) {
    ASSERT_TRUE(platform::HttpReadData(direct.request, buffer.data(), static_cast<uint32_t>(buffer.size())));
    auto done = direct.recorder.WaitFor(platform::kHttpStatusReadComplete, from, 5s);
    ASSERT_TRUE(done);
    // Stops on an error notice, which WaitFor hands back in place of the completed read and whose
    // length is not a byte count.
    ASSERT_EQ(done->status, platform::kHttpStatusReadComplete);
    if (done->length == 0) break;
    total += done->length;
  }
  EXPECT_EQ(total, kBody);
  platform::HttpRequestStatistics statistics;
  ASSERT_TRUE(platform::HttpQueryStatistics(direct.request, statistics));
  // The limit may be passed by one receive piece, because the space is checked before a piece
  // whose size is not yet known is taken in.
  EXPECT_LE(statistics.peakBufferedBytes,
            platform::kHttpMaxBufferedBodyBytes + platform::kHttpReceivePieceBytes);
  EXPECT_EQ(statistics.bodyBytesReceived, kBody);
}

// ---------------------------------------------------------------------------
// The engine against scripted servers

class VHttpEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Ports below 1024 normally need privileges. Skipping in SetUp keeps the test body from
    // running at all.
    if (geteuid() != 0) GTEST_SKIP() << "the engine's ports are 80 and 443: run as root";
  }
  // Googletest builds a new fixture for each test, so a protocol remembered in one test's registry
  // is not seen by the next.
  vhttp_test::HttpTestEnvironment m_environment;
};

TEST_F(VHttpEngineTest, AStopAlreadySignalledFailsAtOnceWithoutConnecting) {
  ScriptedHttpServer server(Script::Answer(200, "never"));
  ASSERT_TRUE(server.Start());
  // Manual reset, so the event stays signalled for both calls below: the one with a fixed protocol
  // and the one that chooses and remembers it.
  platform::Event stop(platform::EventReset::Manual, true);
  VHttp http(&stop, nullptr);
  ByteBuffer response;
  const auto start = Clock::now();
  EXPECT_EQ(http.DownloadHttpContent(CVString(W(server.Address())), u"x", response, true, nullptr, nullptr,
                                     PROTOCOL_HTTP),
            HTTP_REQ_FAILED);
  EXPECT_EQ(http.DownloadHttpContent(CVString(W(server.Address())), u"x", response, true, nullptr, nullptr),
            HTTP_REQ_FAILED);
  EXPECT_EQ(http.GetLastErrorCode(), 12017u);  // stopped
  // No network wait at all (the remembering call still reads the registry).
  EXPECT_LT(MsSince(start), 1000);
  // Leaves time for a late connection to reach the server's counter before zero is expected.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(server.Connections(), 0);
}

TEST_F(VHttpEngineTest, AThousandBytesInPiecesOfSixAndFourHundredReportSixtyThenHundred) {
  Script script;
  // The pause separates the two pieces on the wire; without it they could arrive together and be
  // reported once as 100. After the first piece 600 of 1000 bytes gives 60.
  script.steps.push_back({ResponseHead(1000) + std::string(600, 'a'), 150ms});
  script.steps.push_back({std::string(400, 'b'), 0ms});
  ScriptedHttpServer server(script);
  ASSERT_TRUE(server.Start());
  vhttp_test::RecordingProgress progress;
  VHttp http(nullptr, &progress);
  ByteBuffer response;
  ASSERT_EQ(http.DownloadHttpContent(CVString(W(server.Address())), u"file", response, true, nullptr, nullptr,
                                     PROTOCOL_HTTP),
            HTTP_REQ_OK);
  EXPECT_EQ(Text(response), std::string(600, 'a') + std::string(400, 'b'));
  EXPECT_EQ(progress.Percents(), (std::vector<int32_t>{60, 100}));
}

// How a server that misbehaves ends the request.
struct MisbehaviourCase {
  const char *name;
  Script script;
  HTTP_REQ_STATUS expected;
  // Compared for cases expected to succeed; after a failure the test makes no claim about the
  // buffer.
  const char *body;  // what the buffer holds afterwards
  uint32_t error;    // GetLastErrorCode afterwards
};

TEST_F(VHttpEngineTest, ServersThatCloseEarlyEndTheRequestAsTheyShould) {
  Script closeBeforeHead;
  closeBeforeHead.steps = {};
  Script closeInHead;
  closeInHead.steps.push_back({"HTTP/1.1 200 OK\r\nContent-Le", 0ms});
  Script closeDelimited;
  // Without a Content-Length the close itself marks the end of the body, so this early close is a
  // success.
  closeDelimited.steps.push_back({"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nall of it", 0ms});
  Script cutShort;
  cutShort.steps.push_back({ResponseHead(1000) + std::string(600, 'c'), 0ms});
  Script garbage;
  garbage.steps.push_back({"SSH-2.0-OpenSSH\r\n\r\n", 0ms});
  // The codes separate two kinds of failure: 12030 when the connection ends before any answer or
  // before the announced length, 12152 when bytes arrived that do not form a complete, valid head.
  const MisbehaviourCase cases[] = {
      {"close before the head", closeBeforeHead, HTTP_REQ_FAILED, "", 12030},
      {"close inside the head", closeInHead, HTTP_REQ_FAILED, "", 12152},
      {"close ends a body without length", closeDelimited, HTTP_REQ_OK, "all of it", 0},
      {"close before Content-Length is reached", cutShort, HTTP_REQ_FAILED, "", 12030},
      {"no HTTP at all", garbage, HTTP_REQ_FAILED, "", 12152},
  };
  for (const MisbehaviourCase &c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedHttpServer server(c.script);
    ASSERT_TRUE(server.Start());
    VHttp http(nullptr, 5000, nullptr);
    ByteBuffer response;
    const auto start = Clock::now();
    EXPECT_EQ(http.DownloadHttpContent(CVString(W(server.Address())), u"p", response, true, nullptr, nullptr,
                                       PROTOCOL_HTTP),
              c.expected);
    // Well below the 5000 ms limit given to VHttp, so a pass means that the server's close ended
    // the request and not the timeout.
    EXPECT_LT(MsSince(start), 2000);
    EXPECT_EQ(http.GetLastErrorCode(), c.error);
    if (c.expected == HTTP_REQ_OK) {
      EXPECT_EQ(Text(response), c.body);
    }
  }
}

TEST_F(VHttpEngineTest, ALimitEndsAStalledBodyAtTheDeadlineKeepingWhatArrived) {
  Script script;
  script.steps.push_back({ResponseHead(1000) + std::string(100, 's'), 0ms});
  script.end = ScriptEnd::Hold;
  ScriptedHttpServer server(script);
  ASSERT_TRUE(server.Start());
  constexpr uint32_t kLimitMs = 400;
  VHttp http(nullptr, kLimitMs, nullptr);
  ByteBuffer response;
  const auto start = Clock::now();
  EXPECT_EQ(http.DownloadHttpContent(CVString(W(server.Address())), u"p", response, true, nullptr, nullptr,
                                     PROTOCOL_HTTP),
            HTTP_REQ_FAILED);
  const long long elapsed = MsSince(start);
  // The small allowance covers rounding, as MsSince drops fractions. The accepted window is 395 to
  // 699 ms for a limit of 400.
  EXPECT_GE(elapsed, kLimitMs - 5);
  EXPECT_LT(elapsed, kLimitMs + 300);
  EXPECT_EQ(http.GetLastErrorCode(), 12002u);  // timed out
  // A timeout does not discard the body: the 100 bytes that came before the stall stay in the
  // caller's buffer.
  EXPECT_EQ(Text(response), std::string(100, 's'));
}

TEST_F(VHttpEngineTest, EndlessHeadsAndBodiesAreCutOff) {
  Script fastHead;
  fastHead.steps.push_back({"HTTP/1.1 200 OK\r\n", 0ms});
  fastHead.steps.push_back({"X-Filler: " + std::string(1000, 'h') + "\r\n", 0ms});
  fastHead.end = ScriptEnd::Repeat;
  Script slowHead = fastHead;
  // The same head slowed down. At 20 ms a line about 30 lines of 1012 bytes fit into the 600 ms
  // limit, so the case exercises the time limit while data still keeps arriving.
  slowHead.steps.back().pause = 20ms;
  Script slowBody;
  slowBody.steps.push_back({"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n", 0ms});
  // Data every 10 ms means the connection is never idle for long; the limit has to count from the
  // start of the request, not from the last byte received.
  slowBody.steps.push_back({std::string(1024, 'd'), 10ms});
  slowBody.end = ScriptEnd::Repeat;
  struct Case {
    const char *name;
    Script script;
  } const cases[] = {{"a head past its ceiling", fastHead},
                     {"a head trickling for ever", slowHead},
                     {"a body trickling for ever", slowBody}};
  constexpr uint32_t kLimitMs = 600;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedHttpServer server(c.script);
    ASSERT_TRUE(server.Start());
    VHttp http(nullptr, kLimitMs, nullptr);
    ByteBuffer response;
    const auto start = Clock::now();
    EXPECT_EQ(http.DownloadHttpContent(CVString(W(server.Address())), u"p", response, true, nullptr, nullptr,
                                       PROTOCOL_HTTP),
              HTTP_REQ_FAILED);
    EXPECT_LT(MsSince(start), kLimitMs + 300);
  }
}

TEST_F(VHttpEngineTest, AnEndlessFastBodyStopsAtTheBufferCeiling) {
  Script script;
  script.steps.push_back({"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n", 0ms});
  script.steps.push_back({std::string(65536, 'f'), 0ms});
  script.end = ScriptEnd::Repeat;
  ScriptedHttpServer server(script);
  ASSERT_TRUE(server.Start());
  VHttp http(nullptr, 10000, nullptr);
  ByteBuffer response;
  // The ceiling belongs to the caller's buffer. With a time limit of 10 seconds, finishing in
  // under 2 shows that the full buffer ended the transfer.
  response.setMaxBytes(256 * 1024);
  const auto start = Clock::now();
  EXPECT_EQ(http.DownloadHttpContent(CVString(W(server.Address())), u"p", response, true, nullptr, nullptr,
                                     PROTOCOL_HTTP),
            HTTP_REQ_FAILED);
  EXPECT_LT(MsSince(start), 2000);
  EXPECT_EQ(http.GetLastErrorCode(), 8u);  // the answer does not fit
  EXPECT_LE(response.getDword(), 256u * 1024u);
}

TEST_F(VHttpEngineTest, AStopFromAnotherThreadEndsTheBodyWithinAHundredMilliseconds) {
  Script script;
  script.steps.push_back({ResponseHead(1000000) + std::string(1000, 'm'), 0ms});
  script.end = ScriptEnd::Hold;
  ScriptedHttpServer server(script);
  ASSERT_TRUE(server.Start());
  platform::Event stop(platform::EventReset::Manual);
  VHttp http(&stop, nullptr);
  ByteBuffer response;
  Clock::time_point stoppedAt;
  std::thread stopper([&] {
    std::this_thread::sleep_for(200ms);
    // Written before the event is set and read after the join, so the two threads do not race on
    // it.
    stoppedAt = Clock::now();
    stop.Set();
  });
  const HTTP_REQ_STATUS result = http.DownloadHttpContent(CVString(W(server.Address())), u"p", response, true,
                                                          nullptr, nullptr, PROTOCOL_HTTP);
  // Taken before the join, so that waiting for the other thread does not count as time the
  // download needed to stop.
  const auto returnedAt = Clock::now();
  stopper.join();
  EXPECT_EQ(result, HTTP_REQ_FAILED);
  EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(returnedAt - stoppedAt).count(), 100);
  EXPECT_EQ(response.getDword(), 1000u);
}

struct StatusCase {
  int status;
  bool ignoreErrors;
  HTTP_REQ_STATUS expected;
  // Whether the body reaches the caller's buffer; where it is false, the buffer must stay empty
  // although the server sent text.
  bool bodyRead;
};

TEST_F(VHttpEngineTest, StatusCodesOtherThanTwoHundredFailUnlessIgnored) {
  // Without the ignore setting just 200 counts as success among these codes, so even 204 fails.
  // 401 has its own result, which lets callers ask for credentials, and ignoring errors turns it
  // into success as well.
  constexpr StatusCase cases[] = {
      {200, false, HTTP_REQ_OK, true},      {404, false, HTTP_REQ_FAILED, false},
      {404, true, HTTP_REQ_OK, true},       {401, false, HTTP_REQ_UNAUTHORIZED, false},
      {401, true, HTTP_REQ_OK, true},       {500, false, HTTP_REQ_FAILED, false},
      {204, false, HTTP_REQ_FAILED, false},
  };
  for (const StatusCase &c : cases) {
    SCOPED_TRACE(std::to_string(c.status) + (c.ignoreErrors ? " ignored" : ""));
    ScriptedHttpServer server(Script::Answer(c.status, "body of " + std::to_string(c.status)));
    ASSERT_TRUE(server.Start());
    VHttp http(nullptr, 5000, nullptr);
    http.SetIgnoreHTTPErrors(c.ignoreErrors);
    ByteBuffer response;
    EXPECT_EQ(http.DownloadHttpContent(CVString(W(server.Address())), u"s", response, true, nullptr, nullptr,
                                       PROTOCOL_HTTP),
              c.expected);
    // The status stays readable after a failed call, and it is the way to tell an HTTP refusal
    // from a transport error, whose code is 0 here.
    EXPECT_EQ(http.GetStatusCode(), static_cast<uint32_t>(c.status));
    EXPECT_EQ(http.GetLastErrorCode(), 0u);  // the status tells it
    EXPECT_EQ(Text(response), c.bodyRead ? "body of " + std::to_string(c.status) : "");
  }
}

// The value remembered for host under key, or none.
std::optional<int32_t> Remembered(const char16_t *key, const std::string &host) {
  // Downloads and posts each have a key under the user's base path, with the host as the value
  // name. A missing key and a missing value both give no result, which differs from any stored
  // protocol.
  RegistryKey registry;
  if (!registry.OpenRegistryKey(HKEY_CURRENT_USER, User::GetUserBasePathFromRegistry(true) + CVString(key))) {
    return std::nullopt;
  }
  if (!registry.HasValue(CVString(W(host)))) return std::nullopt;
  return registry.GetLongValue(CVString(W(host)), -1);
}

TEST_F(VHttpEngineTest, AHostThatOnlySpeaksHttpIsTriedWithHttpsFirstThenRemembered) {
  ScriptedHttpServer plain(Script::Answer(200, "plain"));
  ASSERT_TRUE(plain.Start());
  // Port 443 of the same address takes connections and closes them: no TLS.
  Script hangUp;
  // The connection is closed without reading, so a TLS handshake can't finish and the HTTPS
  // attempt fails quickly.
  hangUp.readRequest = false;
  // Must share the plain server's address, since VHttp reaches the same host on 80 and 443 and the
  // remembered value is stored by host.
  ScriptedHttpServer tlsPort(hangUp, 443, false, plain.Address());
  ASSERT_TRUE(tlsPort.Start());
  const CVString host(W(plain.Address()));

  VHttp http(nullptr, 5000, nullptr);
  ByteBuffer first;
  EXPECT_EQ(http.DownloadHttpContent(host, u"index", first, true, nullptr, nullptr), HTTP_REQ_OK);
  EXPECT_EQ(Text(first), "plain");
  // One failed HTTPS attempt came before the HTTP success. The count stays at 1 after the second
  // download, which shows that the remembered protocol was used first.
  EXPECT_EQ(tlsPort.Connections(), 1);
  EXPECT_EQ(Remembered(u"HTTP_DOWNLOAD_PROTOCOLS", plain.Address()), PROTOCOL_HTTP);

  ByteBuffer second;
  EXPECT_EQ(http.DownloadHttpContent(host, u"index", second, true, nullptr, nullptr), HTTP_REQ_OK);
  EXPECT_EQ(tlsPort.Connections(), 1) << "HTTP is tried first now";
  EXPECT_EQ(plain.Connections(), 2);
  // Posts remember on their own key.
  ByteBuffer response;
  EXPECT_TRUE(
      http.PostToServer(host, u"post", CVString(), ByteBuffer("x", 1), response, nullptr, nullptr, false));
  EXPECT_EQ(Remembered(u"HTTP_POST_PROTOCOLS", plain.Address()), PROTOCOL_HTTP);
}

TEST_F(VHttpEngineTest, UnauthorizedMakesTheRememberingCallTryTheOtherProtocol) {
  ScriptedHttpServer plain(Script::Answer(401, "who are you", "WWW-Authenticate: Basic realm=\"p\"\r\n"));
  ASSERT_TRUE(plain.Start());
  Script hangUp;
  hangUp.readRequest = false;
  ScriptedHttpServer tlsPort(hangUp, 443, false, plain.Address());
  ASSERT_TRUE(tlsPort.Start());
  VHttp http(nullptr, 5000, nullptr);
  ByteBuffer response;
  EXPECT_EQ(
      http.DownloadHttpContent(CVString(W(plain.Address())), u"secret", response, true, nullptr, nullptr),
      HTTP_REQ_UNAUTHORIZED);
  // Both ports are tried once and the caller gets the 401, not the failure of the TLS port. As
  // neither protocol succeeded, nothing is remembered for the host.
  EXPECT_EQ(tlsPort.Connections(), 1);
  EXPECT_EQ(plain.Connections(), 1);
  EXPECT_EQ(Remembered(u"HTTP_DOWNLOAD_PROTOCOLS", plain.Address()), std::nullopt);
}

TEST_F(VHttpEngineTest, RequestsCarryTheAgentCredentialsHeadersBodyAndEncodedPath) {
  ScriptedHttpServer server(Script::Answer(200, "ok"));
  ASSERT_TRUE(server.Start());
  const CVString host(W(server.Address()));
  VHttp http(nullptr, 5000, nullptr);
  ByteBuffer response;
  // The escape in the query tests that the conversion is applied to real requests: "__x/" must
  // arrive at the server as %2F.
  ASSERT_TRUE(http.PostToServer(host, u"submit?type=application__x/octet-stream",
                                u"X-One: 1\r\nContent-Type: text/plain", ByteBuffer("hello", 5), response,
                                u"alice", u"s3cret", PROTOCOL_HTTP, false));
  ASSERT_TRUE(http.DownloadHttpContent(host, u"caf\u00e9#top", response, true, nullptr, nullptr,
                                       PROTOCOL_HTTP) == HTTP_REQ_OK);
  const std::vector<std::string> requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  const std::string &post = requests[0];
  // Searching backwards from position 0 can match at the start only, so this is a starts-with test
  // on the request line.
  EXPECT_EQ(post.rfind("POST /submit?type=application%2Foctet-stream HTTP/1.1\r\n", 0), 0u) << post;
  // Each pattern includes the line breaks on both sides, so a whole header line must match. The
  // order of the headers is left open.
  for (const char *line : {"\r\nUser-Agent: Vimor Download Manager\r\n", "\r\nX-One: 1\r\n",
                           "\r\nContent-Type: text/plain\r\n", "\r\nContent-Length: 5\r\n",
                           "\r\nAuthorization: Basic YWxpY2U6czNjcmV0\r\n", "\r\nPragma: no-cache\r\n"}) {
    EXPECT_NE(post.find(line), std::string::npos) << line << " in " << post;
  }
  EXPECT_EQ(post.find("Expect:"), std::string::npos);
  EXPECT_EQ(post.find("Accept:"), std::string::npos);
  // Nine bytes are the blank line's four plus the five of "hello", which proves that the body
  // follows the head directly and that nothing comes after it.
  EXPECT_EQ(post.substr(post.size() - 9), "\r\n\r\nhello");
  // The accented letter U+00E9 is sent as its UTF-8 bytes C3 A9, and '#' is escaped as %23, so the
  // text after it reaches the server instead of being dropped as a fragment.
  EXPECT_EQ(requests[1].rfind("GET /caf%C3%A9%23top HTTP/1.1\r\n", 0), 0u) << requests[1];
}

TEST_F(VHttpEngineTest, BadHostsAndHeadersFailBeforeAnythingIsSent) {
  ScriptedHttpServer server(Script::Answer(200, "no"));
  ASSERT_TRUE(server.Start());
  VHttp http(nullptr, 5000, nullptr);
  ByteBuffer response;
  // Too long, incomplete or malformed hosts; the short time allowed below leaves no room for a
  // name lookup that has to time out.
  const std::string hosts[] = {"bad host", std::string("ctl\x07", 4), std::string(300, 'h'), "[::1",
                               "fe80::zz"};
  for (const std::string &host : hosts) {
    SCOPED_TRACE(host);
    const auto start = Clock::now();
    EXPECT_EQ(
        http.DownloadHttpContent(CVString(W(host)), u"p", response, true, nullptr, nullptr, PROTOCOL_HTTP),
        HTTP_REQ_FAILED);
    EXPECT_EQ(http.GetLastErrorCode(), 12005u);  // invalid URL
    EXPECT_LT(MsSince(start), 200);
  }
  // These calls name a server that is listening, so the connection count of zero at the end shows
  // that the headers were refused before connecting.
  for (const char16_t *headers :
       {u"X-A: 1\r\nX-B: 2\nX-C: 3", u"X-A: 1\rHost: evil", u"X-A: 1\r\n\r\nGET / HTTP/1.0"}) {
    EXPECT_FALSE(http.GetFromServer(CVString(W(server.Address())), u"p", headers, response, nullptr, nullptr,
                                    PROTOCOL_HTTP, false));
    EXPECT_EQ(http.GetLastErrorCode(), 87u);  // invalid parameter
  }
  EXPECT_FALSE(http.GetFromServer(CVString(W(server.Address())), u"p a", CVString(), response, nullptr,
                                  nullptr, PROTOCOL_HTTP, false));
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(server.Connections(), 0);
}

TEST_F(VHttpEngineTest, AnIPv6LiteralHostIsReachedInBrackets) {
  ScriptedHttpServer server(Script::Answer(200, "six"), 80, true);
  // Machines without IPv6 loopback, or with the port in use, skip the test rather than fail it.
  if (!server.Start()) GTEST_SKIP() << "[::1]:80 is not available here";
  VHttp http(nullptr, 5000, nullptr);
  ByteBuffer response;
  ASSERT_EQ(http.DownloadHttpContent(u"::1", u"v6", response, true, nullptr, nullptr, PROTOCOL_HTTP),
            HTTP_REQ_OK);
  EXPECT_EQ(Text(response), "six");
  const std::vector<std::string> requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  // The caller passes the address bare, but in a Host header an IPv6 literal needs brackets, as
  // its colons would otherwise be confused with a port.
  EXPECT_NE(requests[0].find("\r\nHost: [::1]\r\n"), std::string::npos) << requests[0];
}

TEST_F(VHttpEngineTest, SeparateObjectsRunRequestsOnSeparateThreadsAtOnce) {
  constexpr size_t kBody = 300000;
  Script script;
  // Two halves of 150000 bytes with a pause between them, which stretches each transfer so that
  // the requests overlap in time.
  script.steps.push_back({ResponseHead(kBody) + std::string(kBody / 2, 'p'), 30ms});
  script.steps.push_back({std::string(kBody / 2, 'q'), 0ms});
  std::vector<std::unique_ptr<ScriptedHttpServer>> servers;
  for (int i = 0; i < 3; ++i) {
    servers.push_back(std::make_unique<ScriptedHttpServer>(script));
    // Servers are started before any thread exists, so a failed assertion can return from the test
    // without leaving a running std::thread behind, which would terminate the program.
    ASSERT_TRUE(servers.back()->Start());
  }
  // Sized in advance with one slot per thread: six threads write to different elements and the
  // vectors do not grow, so no lock is needed. A slot left untouched reads as a failure.
  std::vector<HTTP_REQ_STATUS> results(servers.size() * 2, HTTP_REQ_FAILED);
  std::vector<size_t> sizes(results.size(), 0);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < results.size(); ++i) {
    // The index is captured by value because the loop goes on changing it; the rest is captured by
    // reference and outlives the threads through the joins below.
    threads.emplace_back([&, i] {
      vhttp_test::RecordingProgress progress;
      VHttp http(nullptr, 10000, &progress);
      ByteBuffer response;
      // Three servers share six requests, so threads 0 and 3 both use server 0 and each server has
      // to handle two.
      results[i] = http.DownloadHttpContent(CVString(W(servers[i % servers.size()]->Address())), u"c",
                                            response, true, nullptr, nullptr, PROTOCOL_HTTP);
      sizes[i] = response.getDword();
    });
  }
  // The results may be read after every thread has been joined, not earlier.
  for (std::thread &thread : threads) thread.join();
  for (size_t i = 0; i < results.size(); ++i) {
    EXPECT_EQ(results[i], HTTP_REQ_OK);
    EXPECT_EQ(sizes[i], kBody);
  }
}

}  // namespace
