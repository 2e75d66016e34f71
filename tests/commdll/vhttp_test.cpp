// VHttp: the transport and the request engine against small scripted
// servers on 127.0.0.1 and ports the system picks (stalls, early closes,
// pieces, endless heads and bodies, stops, the remembered protocol).
// Suites start with VHttp so the ThreadSanitizer run picks them.
#include <v2coms/vhttp.h>

#include "commdll/vhttp_support.h"
#include "common/fifo.h"
#include "common/heap_usage.h"
#include "common/scripted_http_server.h"

#include <v2util/registrykey.h>

#include <platform/event.h>
#include <platform/http_transport.h>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <thread>

using namespace std::chrono_literals;
using test_support::Script;
using test_support::ScriptedHttpServer;
using test_support::ScriptEnd;
using test_support::ScriptStep;
using vhttp_test::N;
using vhttp_test::NoticeRecorder;
using vhttp_test::Text;
using vhttp_test::W;

namespace {

using Clock = std::chrono::steady_clock;

// Casting to milliseconds drops the fraction, so the result can read up to one millisecond short:
// 399.9 ms gives 399. Tests that check a lower bound have to allow for that.
long long MsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// Credentials are WCHAR texts (wchar_t on Windows), of the same 16-bit
// units as a u"" literal.
const WCHAR *AsWchar(const char16_t *text) {
  // This only relabels the pointer, so the literal must outlive the call that uses it; string
  // literals do. On Windows the two types have the same size, and elsewhere the cast relies on
  // WCHAR being a 16-bit unit.
  return reinterpret_cast<const WCHAR *>(text);
}

// The length is whatever the caller claims and is not tied to the bytes that follow. Tests
// announce more than they send, for instance 1000 with 600 sent, to stage a stall or a cut.
std::string ResponseHead(size_t contentLength) {
  return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(contentLength) + "\r\n\r\n";
}

// ---------------------------------------------------------------------------
// The transport used directly: a recorder of notifications

struct DirectRequest {
  // The handles nest: the session makes the connection, which makes the request. The recorder is
  // passed as context at the send, and the callback drops notices whose context is 0. A
  // constructor cannot use ASSERT, so a handle that failed to open shows up as Start returning
  // false.
  DirectRequest(const std::string &host, uint16_t port) {
    session = platform::HttpOpen("test", platform::HttpAccessType::NoProxy, "", "", platform::kHttpFlagAsync);
    platform::HttpSetStatusCallback(session, &NoticeRecorder::Callback);
    connection = platform::HttpConnect(session, host, port);
    request = platform::HttpOpenRequest(connection, "GET", "/", 0);
  }
  // Handles are closed from the innermost outwards. A test that closes the request itself must set
  // it to 0 first, or it would be closed twice. The recorder is a member and so still exists while
  // these calls run.
  ~DirectRequest() {
    if (request) platform::HttpCloseHandle(request);
    platform::HttpCloseHandle(connection);
    platform::HttpCloseHandle(session);
  }
  // Sends and waits for the head.
  bool Start() {
    // The cursor carries from one wait to the next, so the second wait looks only at notices that
    // came after the first match.
    size_t from = 0;
    if (!platform::HttpSendRequest(request, nullptr, 0, reinterpret_cast<uintptr_t>(&recorder))) return false;
    // WaitFor also returns on a request error, and returns nothing at the timeout. That is why
    // both the presence of a notice and its status are tested here and again for the head.
    auto sent = recorder.WaitFor(platform::kHttpStatusSendRequestComplete, from, 5s);
    if (!sent || sent->status != platform::kHttpStatusSendRequestComplete) return false;
    if (!platform::HttpReceiveResponse(request)) return false;
    auto head = recorder.WaitFor(platform::kHttpStatusHeadersAvailable, from, 5s);
    // The cursor is kept so that a test goes on with the notices after the head and does not match
    // old ones again.
    m_uSeen = from;
    return head && head->status == platform::kHttpStatusHeadersAvailable;
  }
  NoticeRecorder recorder;
  // Index of the first notice that Start did not consume. Tests copy it into their own cursor
  // before they read the body.
  size_t m_uSeen = 0;
  platform::HttpHandle session = 0;
  platform::HttpHandle connection = 0;
  platform::HttpHandle request = 0;
};

// One read takes what the server sent, a second is left pending, and then the handle is closed.
// The notices must come in order: the cancelled read first, then the closing of the handle.
TEST(VHttpTransportTest, ClosingAStalledTransferEndsItWithinAMillisecondOrSo) {
  Script script;
  // The head promises 100000 bytes and 1000 follow, and Hold keeps the connection open, so the
  // transfer is neither complete nor broken when it is closed.
  script.steps.push_back({ResponseHead(100000) + std::string(1000, 'x'), 0ms});
  script.end = ScriptEnd::Hold;
  ScriptedHttpServer server(script);
  ASSERT_TRUE(server.Start());
  DirectRequest direct(server.Address(), server.Port());
  ASSERT_TRUE(direct.Start());
  std::vector<uint8_t> buffer(8192);
  size_t from = direct.m_uSeen;
  ASSERT_TRUE(platform::HttpReadData(direct.request, buffer.data(), 8192));
  auto first = direct.recorder.WaitFor(platform::kHttpStatusReadComplete, from, 5s);
  ASSERT_TRUE(first);
  // A read completes with the bytes at hand and does not wait to fill its buffer: 8192 were asked
  // for and 1000 came.
  EXPECT_EQ(first->length, 1000u);
  // The next read waits on a silent server; closing ends it.
  ASSERT_TRUE(platform::HttpReadData(direct.request, buffer.data(), 8192));
  // Gives the second read time to be really waiting before the close, so that a blocked transfer
  // is what gets ended.
  std::this_thread::sleep_for(50ms);
  // Taken before the close, so the measured time includes the call itself.
  const auto closedAt = Clock::now();
  ASSERT_TRUE(platform::HttpCloseHandle(direct.request));
  const platform::HttpHandle closed = direct.request;
  // The test has closed the handle, and zero keeps the destructor from closing it again. The old
  // value lives on in closed for the last check.
  direct.request = 0;
  auto cancelled = direct.recorder.WaitFor(platform::kHttpStatusRequestError, from, 5s);
  ASSERT_TRUE(cancelled);
  EXPECT_EQ(cancelled->error, platform::kHttpErrorOperationCancelled);
  auto closing = direct.recorder.WaitFor(platform::kHttpStatusHandleClosing, from, 5s);
  ASSERT_TRUE(closing);
  // The end time is the one the callback stamped on the notice, so the time this thread takes to
  // wake up is not counted.
  const auto us = std::chrono::duration_cast<std::chrono::microseconds>(closing->when - closedAt).count();
  RecordProperty("close_to_handle_closing_us", std::to_string(us));
  EXPECT_LT(us, 20000) << "well above the ~1 ms the worker needs";
  // A closed handle must be refused with a plain false, with no new read started on it.
  EXPECT_FALSE(platform::HttpReadData(closed, buffer.data(), 8192));
}

// The server pushes 8 MiB while nobody reads. The transport has to stop taking bytes at its
// ceiling and take the rest as reads make room, without losing any.
TEST(VHttpTransportTest, ASlowReaderKeepsTheBufferedBodyBounded) {
  constexpr size_t kBody = 8 * 1024 * 1024;
  Script script;
  script.steps.push_back({ResponseHead(kBody) + std::string(kBody, 'b'), 0ms});
  ScriptedHttpServer server(script);
  ASSERT_TRUE(server.Start());
  DirectRequest direct(server.Address(), server.Port());
  ASSERT_TRUE(direct.Start());
  // Let the server push while nobody reads.
  std::this_thread::sleep_for(200ms);
  platform::HttpRequestStatistics early;
  ASSERT_TRUE(platform::HttpQueryStatistics(direct.request, early));
  // If the whole body had been received by now, it would all be sitting in memory, because no read
  // has been issued yet.
  EXPECT_LT(early.bodyBytesReceived, kBody);
  std::vector<uint8_t> buffer(65536);
  size_t total = 0;
  size_t from = direct.m_uSeen;
  // The count is a backstop: should the end of the body never be reported, the loop still ends,
  // and the total below tells the failure.
  for (int reads = 0; reads < 100000; ++reads) {
    ASSERT_TRUE(platform::HttpReadData(direct.request, buffer.data(), static_cast<uint32_t>(buffer.size())));
    auto done = direct.recorder.WaitFor(platform::kHttpStatusReadComplete, from, 5s);
    ASSERT_TRUE(done);
    ASSERT_EQ(done->status, platform::kHttpStatusReadComplete);
    // A read that completes with zero bytes marks the end of the body.
    if (done->length == 0) break;
    total += done->length;
  }
  EXPECT_EQ(total, kBody);
  platform::HttpRequestStatistics statistics;
  ASSERT_TRUE(platform::HttpQueryStatistics(direct.request, statistics));
  // The peak may pass the ceiling by one received piece, since a piece that arrives just under the
  // limit is still stored whole.
  EXPECT_LE(statistics.peakBufferedBytes,
            platform::kHttpMaxBufferedBodyBytes + platform::kHttpReceivePieceBytes);
  EXPECT_EQ(statistics.bodyBytesReceived, kBody);
}

// ---------------------------------------------------------------------------
// The engine against scripted servers

// Each request is pointed at its server's port (SetServerPort), which the
// system picked.
class VHttpEngineTest : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test, so settings and remembered protocols start
  // empty and cannot leak from one test into the next.
  vhttp_test::HttpTestEnvironment m_environment;
};

// Covers both kinds of call: one with a fixed protocol, and one without, which consults the
// remembered protocol and may try two.
TEST_F(VHttpEngineTest, AStopAlreadySignalledFailsAtOnceWithoutConnecting) {
  ScriptedHttpServer server(Script::Answer(200, "never"));
  ASSERT_TRUE(server.Start());
  // Manual reset with an initial state of set: the event stays signalled after the first call has
  // seen it, so the second call meets it too.
  platform::Event stop(platform::EventReset::Manual, true);
  VHttp http(&stop, nullptr);
  http.SetServerPort(server.Port());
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
  // A connection started by mistake could reach the server late. The short wait lets it be counted
  // before the check for zero.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(server.Connections(), 0);
}

// Progress is the share of Content-Length received: 600 of 1000 gives 60, and 1000 of 1000 gives
// 100.
TEST_F(VHttpEngineTest, AThousandBytesInPiecesOfSixAndFourHundredReportSixtyThenHundred) {
  Script script;
  // The 150 ms pause keeps the two pieces apart. Without it they could arrive as one and only 100
  // might be reported.
  script.steps.push_back({ResponseHead(1000) + std::string(600, 'a'), 150ms});
  script.steps.push_back({std::string(400, 'b'), 0ms});
  ScriptedHttpServer server(script);
  ASSERT_TRUE(server.Start());
  vhttp_test::RecordingProgress progress;
  VHttp http(nullptr, &progress);
  http.SetServerPort(server.Port());
  ByteBuffer response;
  ASSERT_EQ(http.DownloadHttpContent(CVString(W(server.Address())), u"file", response, true, nullptr, nullptr,
                                     PROTOCOL_HTTP),
            HTTP_REQ_OK);
  EXPECT_EQ(Text(response), std::string(600, 'a') + std::string(400, 'b'));
  // Comparing the whole list also rules out repeated reports and extra values between or after the
  // two.
  EXPECT_EQ(progress.Percents(), (std::vector<int32_t>{60, 100}));
}

// How a server that misbehaves ends the request.
struct MisbehaviourCase {
  // Names the case in the trace of a failed check.
  const char *name;
  Script script;
  HTTP_REQ_STATUS expected;
  const char *body;  // what the buffer holds afterwards
  uint32_t error;    // GetLastErrorCode afterwards
};

// An end of connection means different things depending on how far the answer got. It is a failure
// before or inside the head and before an announced length is reached, but the regular end of a
// body that has no length.
TEST_F(VHttpEngineTest, ServersThatCloseEarlyEndTheRequestAsTheyShould) {
  Script closeBeforeHead;
  // With no steps the server sends nothing at all and closes.
  closeBeforeHead.steps = {};
  Script closeInHead;
  closeInHead.steps.push_back({"HTTP/1.1 200 OK\r\nContent-Le", 0ms});
  Script closeDelimited;
  // Neither a length nor chunking is given, so in HTTP/1.1 the close itself marks the end of the
  // body, and the request succeeds.
  closeDelimited.steps.push_back({"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nall of it", 0ms});
  Script cutShort;
  // 600 of 1000 announced bytes: the head is valid, and the failure can be noticed only when the
  // connection closes.
  cutShort.steps.push_back({ResponseHead(1000) + std::string(600, 'c'), 0ms});
  Script garbage;
  garbage.steps.push_back({"SSH-2.0-OpenSSH\r\n\r\n", 0ms});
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
    http.SetServerPort(server.Port());
    ByteBuffer response;
    const auto start = Clock::now();
    EXPECT_EQ(http.DownloadHttpContent(CVString(W(server.Address())), u"p", response, true, nullptr, nullptr,
                                       PROTOCOL_HTTP),
              c.expected);
    // Far below the 5000 ms limit given to the object, so the request must have ended on the close
    // itself and not on the deadline.
    EXPECT_LT(MsSince(start), 2000);
    EXPECT_EQ(http.GetLastErrorCode(), c.error);
    // The text is compared only where the request is expected to succeed; failing cases are judged
    // by status and error code.
    if (c.expected == HTTP_REQ_OK) {
      EXPECT_EQ(Text(response), c.body);
    }
  }
}

// The limit covers the whole request, and running into it does not discard the body received so
// far.
TEST_F(VHttpEngineTest, ALimitEndsAStalledBodyAtTheDeadlineKeepingWhatArrived) {
  Script script;
  script.steps.push_back({ResponseHead(1000) + std::string(100, 's'), 0ms});
  script.end = ScriptEnd::Hold;
  ScriptedHttpServer server(script);
  ASSERT_TRUE(server.Start());
  constexpr uint32_t kLimitMs = 400;
  VHttp http(nullptr, kLimitMs, nullptr);
  http.SetServerPort(server.Port());
  ByteBuffer response;
  const auto start = Clock::now();
  EXPECT_EQ(http.DownloadHttpContent(CVString(W(server.Address())), u"p", response, true, nullptr, nullptr,
                                     PROTOCOL_HTTP),
            HTTP_REQ_FAILED);
  const long long elapsed = MsSince(start);
  // The 5 ms of slack absorb the truncation in MsSince and the rounding of timers. The upper bound
  // leaves 300 ms for a loaded machine.
  EXPECT_GE(elapsed, kLimitMs - 5);
  EXPECT_LT(elapsed, kLimitMs + 300);
  EXPECT_EQ(http.GetLastErrorCode(), 12002u);  // timed out
  EXPECT_EQ(Text(response), std::string(100, 's'));
}

// Three servers that never finish. What counts is that each request fails within the limit and a
// margin, whichever bound ends it.
TEST_F(VHttpEngineTest, EndlessHeadsAndBodiesAreCutOff) {
  Script fastHead;
  fastHead.steps.push_back({"HTTP/1.1 200 OK\r\n", 0ms});
  fastHead.steps.push_back({"X-Filler: " + std::string(1000, 'h') + "\r\n", 0ms});
  fastHead.end = ScriptEnd::Repeat;
  Script slowHead = fastHead;
  // Slowed to about one kilobyte every 20 ms, the head gains only some 30 kB in the 600 ms limit.
  // It is therefore the deadline that has to end it, even though bytes keep arriving.
  slowHead.steps.back().pause = 20ms;
  Script slowBody;
  slowBody.steps.push_back({"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n", 0ms});
  // A kilobyte each 10 ms means the connection is never idle for long. A limit that started again
  // with each piece would not end this body.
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
    http.SetServerPort(server.Port());
    ByteBuffer response;
    const auto start = Clock::now();
    EXPECT_EQ(http.DownloadHttpContent(CVString(W(server.Address())), u"p", response, true, nullptr, nullptr,
                                       PROTOCOL_HTTP),
              HTTP_REQ_FAILED);
    EXPECT_LT(MsSince(start), kLimitMs + 300);
  }
}

// The request's time limit is 10 seconds, so the buffer's own maximum has to be what stops a
// server that sends as fast as it can.
TEST_F(VHttpEngineTest, AnEndlessFastBodyStopsAtTheBufferCeiling) {
  Script script;
  script.steps.push_back({"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n", 0ms});
  script.steps.push_back({std::string(65536, 'f'), 0ms});
  script.end = ScriptEnd::Repeat;
  ScriptedHttpServer server(script);
  ASSERT_TRUE(server.Start());
  VHttp http(nullptr, 10000, nullptr);
  http.SetServerPort(server.Port());
  ByteBuffer response;
  // 262144 bytes, the room of four of the server's 65536-byte pieces. The maximum has to be set
  // before the download starts.
  response.setMaxBytes(256 * 1024);
  const auto start = Clock::now();
  EXPECT_EQ(http.DownloadHttpContent(CVString(W(server.Address())), u"p", response, true, nullptr, nullptr,
                                     PROTOCOL_HTTP),
            HTTP_REQ_FAILED);
  EXPECT_LT(MsSince(start), 2000);
  EXPECT_EQ(http.GetLastErrorCode(), 8u);  // the answer does not fit
  // The maximum is a hard bound: the piece that does not fit must not push the buffer past it.
  EXPECT_LE(response.getDword(), 256u * 1024u);
}

// The request has no time limit, so the stop event alone can end the wait on the silent server.
TEST_F(VHttpEngineTest, AStopFromAnotherThreadEndsTheBodyWithinAHundredMilliseconds) {
  Script script;
  script.steps.push_back({ResponseHead(1000000) + std::string(1000, 'm'), 0ms});
  script.end = ScriptEnd::Hold;
  ScriptedHttpServer server(script);
  ASSERT_TRUE(server.Start());
  platform::Event stop(platform::EventReset::Manual);
  VHttp http(&stop, nullptr);
  http.SetServerPort(server.Port());
  ByteBuffer response;
  // Written by the stopper thread and read here after the join. The join orders the two accesses,
  // so no lock is needed.
  Clock::time_point stoppedAt;
  std::thread stopper([&] {
    std::this_thread::sleep_for(200ms);
    // Noted before Set, so the measured delay can only come out longer than the real one, not
    // shorter.
    stoppedAt = Clock::now();
    stop.Set();
  });
  const HTTP_REQ_STATUS result = http.DownloadHttpContent(CVString(W(server.Address())), u"p", response, true,
                                                          nullptr, nullptr, PROTOCOL_HTTP);
  // Taken before the join, so that waiting for the stopper thread is not charged to the request.
  const auto returnedAt = Clock::now();
  stopper.join();
  EXPECT_EQ(result, HTTP_REQ_FAILED);
  EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(returnedAt - stoppedAt).count(), 100);
  // The bytes received before the stop stay in the buffer, as they do at a deadline.
  EXPECT_EQ(response.getDword(), 1000u);
}

// One answer status, whether HTTP errors are ignored, and what must come out. The last field tells
// whether the body reaches the buffer.
struct StatusCase {
  int status;
  bool ignoreErrors;
  HTTP_REQ_STATUS expected;
  bool bodyRead;
};

// Only 200 counts as success by default; even 204 fails. A 401 has a result of its own, so that
// callers can tell missing credentials from other failures. Ignoring errors turns 404 and 401 into
// successes with their body.
TEST_F(VHttpEngineTest, StatusCodesOtherThanTwoHundredFailUnlessIgnored) {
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
    http.SetServerPort(server.Port());
    http.SetIgnoreHTTPErrors(c.ignoreErrors);
    ByteBuffer response;
    EXPECT_EQ(http.DownloadHttpContent(CVString(W(server.Address())), u"s", response, true, nullptr, nullptr,
                                       PROTOCOL_HTTP),
              c.expected);
    // The status is available after failures as well, and whether or not the body was read.
    EXPECT_EQ(http.GetStatusCode(), static_cast<uint32_t>(c.status));
    EXPECT_EQ(http.GetLastErrorCode(), 0u);  // the status tells it
    EXPECT_EQ(Text(response), c.bodyRead ? "body of " + std::to_string(c.status) : "");
  }
}

// script on a port that also plays the HTTPS port of a host without TLS:
// a TLS handshake is hung up on at once (counted in TlsConnections), so
// that the remembering calls' two attempts, which go to the one port set,
// meet an HTTPS that fails and an HTTP that answers.
Script WithoutTls(Script script) {
  // The script comes in by value, so the caller's own copy keeps answering without this change.
  script.hangUpOnTls = true;
  return script;
}

// The value remembered for host under key, or none.
std::optional<int32_t> Remembered(const char16_t *key, const std::string &host) {
  // Tells apart a host that is not remembered from one that is. A missing key and a missing value
  // both give none, and a test can then compare with std::nullopt.
  RegistryKey registry;
  if (!registry.OpenRegistryKey(HKEY_CURRENT_USER, User::GetUserBasePathFromRegistry(true) + CVString(key))) {
    return std::nullopt;
  }
  // Checked before the read, so the default of -1 below is not mistaken for a stored protocol.
  if (!registry.HasValue(CVString(W(host)))) return std::nullopt;
  return registry.GetLongValue(CVString(W(host)), -1);
}

// The first call finds nothing remembered, tries HTTPS, is hung up on, and succeeds with HTTP,
// which is then stored. The second call reads the stored value and goes straight to HTTP.
TEST_F(VHttpEngineTest, AHostThatOnlySpeaksHttpIsTriedWithHttpsFirstThenRemembered) {
  ScriptedHttpServer plain(WithoutTls(Script::Answer(200, "plain")));
  ASSERT_TRUE(plain.Start());
  const CVString host(W(plain.Address()));

  VHttp http(nullptr, 5000, nullptr);
  http.SetServerPort(plain.Port());
  ByteBuffer first;
  EXPECT_EQ(http.DownloadHttpContent(host, u"index", first, true, nullptr, nullptr), HTTP_REQ_OK);
  EXPECT_EQ(Text(first), "plain");
  EXPECT_EQ(plain.TlsConnections(), 1);
  // The value is stored under the bare address without the port, and it is the protocol that
  // worked, not the one tried first.
  EXPECT_EQ(Remembered(u"HTTP_DOWNLOAD_PROTOCOLS", plain.Address()), PROTOCOL_HTTP);

  ByteBuffer second;
  EXPECT_EQ(http.DownloadHttpContent(host, u"index", second, true, nullptr, nullptr), HTTP_REQ_OK);
  EXPECT_EQ(plain.TlsConnections(), 1) << "HTTP is tried first now";
  // One plain connection for each of the two downloads. The TLS attempt that was hung up on is
  // counted apart and not included here.
  EXPECT_EQ(plain.Connections(), 2);
  // Posts remember on their own key.
  ByteBuffer response;
  EXPECT_TRUE(
      http.PostToServer(host, u"post", CVString(), ByteBuffer("x", 1), response, nullptr, nullptr, false));
  // The download above has already stored HTTP for this host, but under the download key. Finding
  // the value here shows that the post wrote its own.
  EXPECT_EQ(Remembered(u"HTTP_POST_PROTOCOLS", plain.Address()), PROTOCOL_HTTP);
}

// With nothing remembered, HTTPS goes first and is hung up on, and then HTTP is answered with 401.
// The result of that last attempt is what the caller gets.
TEST_F(VHttpEngineTest, UnauthorizedMakesTheRememberingCallTryTheOtherProtocol) {
  ScriptedHttpServer plain(
      WithoutTls(Script::Answer(401, "who are you", "WWW-Authenticate: Basic realm=\"p\"\r\n")));
  ASSERT_TRUE(plain.Start());
  VHttp http(nullptr, 5000, nullptr);
  http.SetServerPort(plain.Port());
  ByteBuffer response;
  EXPECT_EQ(
      http.DownloadHttpContent(CVString(W(plain.Address())), u"secret", response, true, nullptr, nullptr),
      HTTP_REQ_UNAUTHORIZED);
  EXPECT_EQ(plain.TlsConnections(), 1);
  EXPECT_EQ(plain.Connections(), 1);
  // A 401 does not prove that the protocol is the right one, so nothing is stored and the next
  // call starts again with HTTPS.
  EXPECT_EQ(Remembered(u"HTTP_DOWNLOAD_PROTOCOLS", plain.Address()), std::nullopt);
}

// Checks the bytes on the wire of one post and one download, as the server recorded them.
TEST_F(VHttpEngineTest, RequestsCarryTheAgentCredentialsHeadersBodyAndEncodedPath) {
  ScriptedHttpServer server(Script::Answer(200, "ok"));
  ASSERT_TRUE(server.Start());
  const CVString host(W(server.Address()));
  VHttp http(nullptr, 5000, nullptr);
  http.SetServerPort(server.Port());
  ByteBuffer response;
  // The underscore form in the query must leave as a percent escape: __x/ becomes %2F. The extra
  // headers are given without a final line break, and the request must still come out well formed.
  ASSERT_TRUE(http.PostToServer(host, u"submit?type=application__x/octet-stream",
                                u"X-One: 1\r\nContent-Type: text/plain", ByteBuffer("hello", 5), response,
                                AsWchar(u"alice"), AsWchar(u"s3cret"), PROTOCOL_HTTP, false));
  // The accented letter must leave as the escapes of its two UTF-8 bytes, C3 and A9. The # must be
  // escaped too, since left bare it would begin a fragment, which is not part of a request line.
  ASSERT_TRUE(http.DownloadHttpContent(host, u"caf\u00e9#top", response, true, nullptr, nullptr,
                                       PROTOCOL_HTTP) == HTTP_REQ_OK);
  const std::vector<std::string> requests = server.Requests();
  // Exactly two requests: the credentials went out with the post at once, without an unauthorized
  // round first.
  ASSERT_EQ(requests.size(), 2u);
  const std::string &post = requests[0];
  // Searching backwards from position 0 can match only at the very start, so this is a starts-with
  // test.
  EXPECT_EQ(post.rfind("POST /submit?type=application%2Foctet-stream HTTP/1.1\r\n", 0), 0u) << post;
  // Each entry has a line break on both sides, so it matches a whole header line and not a part of
  // a longer one.
  for (const char *line : {"\r\nUser-Agent: Vimor Download Manager\r\n", "\r\nX-One: 1\r\n",
                           "\r\nContent-Type: text/plain\r\n", "\r\nContent-Length: 5\r\n",
                           "\r\nAuthorization: Basic YWxpY2U6czNjcmV0\r\n", "\r\nPragma: no-cache\r\n"}) {
    EXPECT_NE(post.find(line), std::string::npos) << line << " in " << post;
  }
  EXPECT_EQ(post.find("Expect:"), std::string::npos);
  EXPECT_EQ(post.find("Accept:"), std::string::npos);
  // Nine characters: four for the blank line that ends the head and five for the body, with
  // nothing after them.
  EXPECT_EQ(post.substr(post.size() - 9), "\r\n\r\nhello");
  EXPECT_EQ(requests[1].rfind("GET /caf%C3%A9%23top HTTP/1.1\r\n", 0), 0u) << requests[1];
}

// Bad input has to be refused locally. The server is there only to show, by its count of
// connections, that nothing reached it.
TEST_F(VHttpEngineTest, BadHostsAndHeadersFailBeforeAnythingIsSent) {
  ScriptedHttpServer server(Script::Answer(200, "no"));
  ASSERT_TRUE(server.Start());
  VHttp http(nullptr, 5000, nullptr);
  http.SetServerPort(server.Port());
  ByteBuffer response;
  // In turn: a space, a control character, a name longer than DNS allows, a bracket that is not
  // closed, and text that is no IPv6 address although it has colons. The explicit length of 4
  // takes in the control character.
  const std::string hosts[] = {"bad host", std::string("ctl\x07", 4), std::string(300, 'h'), "[::1",
                               "fe80::zz"};
  for (const std::string &host : hosts) {
    SCOPED_TRACE(host);
    const auto start = Clock::now();
    EXPECT_EQ(
        http.DownloadHttpContent(CVString(W(host)), u"p", response, true, nullptr, nullptr, PROTOCOL_HTTP),
        HTTP_REQ_FAILED);
    EXPECT_EQ(http.GetLastErrorCode(), 12005u);  // invalid URL
    // So short a bound leaves no time for a slow name lookup: the text itself has to be judged.
    EXPECT_LT(MsSince(start), 200);
  }
  // A bare line feed, a bare carriage return and a blank line in the middle. Sent as they are,
  // they could be read as further headers or as a second request.
  for (const char16_t *headers :
       {u"X-A: 1\r\nX-B: 2\nX-C: 3", u"X-A: 1\rHost: evil", u"X-A: 1\r\n\r\nGET / HTTP/1.0"}) {
    EXPECT_FALSE(http.GetFromServer(CVString(W(server.Address())), u"p", headers, response, nullptr, nullptr,
                                    PROTOCOL_HTTP, false));
    EXPECT_EQ(http.GetLastErrorCode(), 87u);  // invalid parameter
  }
  // A space in the path would split the request line. It is refused and not escaped, unlike the
  // accented letter and the # that the engine encodes.
  EXPECT_FALSE(http.GetFromServer(CVString(W(server.Address())), u"p a", CVString(), response, nullptr,
                                  nullptr, PROTOCOL_HTTP, false));
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(server.Connections(), 0);
}

// The caller gives the address without brackets, and the engine adds them where the syntax of URLs
// and of the Host header needs them to tell the address from the port.
TEST_F(VHttpEngineTest, AnIPv6LiteralHostIsReachedInBrackets) {
  ScriptedHttpServer server(Script::Answer(200, "six"));
  // A machine without an IPv6 loopback is no failure of the engine, so the test is skipped there.
  if (!server.Start("::1")) GTEST_SKIP() << "::1 cannot be bound here";
  VHttp http(nullptr, 5000, nullptr);
  http.SetServerPort(server.Port());
  ByteBuffer response;
  ASSERT_EQ(http.DownloadHttpContent(u"::1", u"v6", response, true, nullptr, nullptr, PROTOCOL_HTTP),
            HTTP_REQ_OK);
  EXPECT_EQ(Text(response), "six");
  const std::vector<std::string> requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  // The port appears in the header because it is not the protocol's default one.
  EXPECT_NE(requests[0].find("\r\nHost: [::1]:" + std::to_string(server.Port()) + "\r\n"), std::string::npos)
      << requests[0];
}

// Six threads share three servers, each thread with its own VHttp. Thread i uses server i % 3, so
// threads 0 and 3 meet at server 0.
TEST_F(VHttpEngineTest, SeparateObjectsRunRequestsOnSeparateThreadsAtOnce) {
  // An even number, so that the two halves of 150000 bytes add up to the announced length.
  constexpr size_t kBody = 300000;
  Script script;
  script.steps.push_back({ResponseHead(kBody) + std::string(kBody / 2, 'p'), 30ms});
  script.steps.push_back({std::string(kBody / 2, 'q'), 0ms});
  std::vector<std::unique_ptr<ScriptedHttpServer>> servers;
  for (int i = 0; i < 3; ++i) {
    servers.push_back(std::make_unique<ScriptedHttpServer>(script));
    ASSERT_TRUE(servers.back()->Start());
  }
  // Both vectors get their full size before the threads start and are not resized later. Each
  // thread writes only its own element, so no lock is needed.
  std::vector<HTTP_REQ_STATUS> results(servers.size() * 2, HTTP_REQ_FAILED);
  std::vector<size_t> sizes(results.size(), 0);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < results.size(); ++i) {
    // The index is captured by value because the loop goes on changing it while the threads run.
    threads.emplace_back([&, i] {
      // Declared before the VHttp that holds a pointer to it, so it is destroyed after it.
      vhttp_test::RecordingProgress progress;
      VHttp http(nullptr, 10000, &progress);
      http.SetServerPort(servers[i % servers.size()]->Port());
      ByteBuffer response;
      results[i] = http.DownloadHttpContent(CVString(W(servers[i % servers.size()]->Address())), u"c",
                                            response, true, nullptr, nullptr, PROTOCOL_HTTP);
      sizes[i] = response.getDword();
    });
  }
  // The results are read only after all threads have ended, and the checks run on the test's own
  // thread.
  for (std::thread &thread : threads) thread.join();
  for (size_t i = 0; i < results.size(); ++i) {
    EXPECT_EQ(results[i], HTTP_REQ_OK);
    EXPECT_EQ(sizes[i], kBody);
  }
}

// ---------------------------------------------------------------------------
// Response sinks and downloads that stream

// The names in dir, sorted.
std::vector<std::string> NamesIn(const std::string &dir) {
  // The order in which a directory is listed is not specified, so the names are sorted to be
  // comparable with a fixed list.
  std::vector<std::string> names;
  for (const auto &entry : std::filesystem::directory_iterator(dir))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::string ReadAll(const std::string &path) {
  // Binary mode keeps line ends as they are on Windows. A file that cannot be opened gives an
  // empty string.
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteAll(const std::string &path, const std::string &text) {
  // The stream is a temporary, closed at the end of this statement, so the text is in the file
  // when the function returns.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

uint32_t ModeOf(const std::string &path) {
  // Gives only the permission bits, without the file type, and follows a symbolic link to its
  // target.
  return static_cast<uint32_t>(std::filesystem::status(path).permissions());
}

// A pattern whose every offset is told apart.
std::string Pattern(size_t size) {
  std::string text(size, '\0');
  // Stepping by 7 goes through all 26 letters before it repeats, and i / 251 shifts the sequence
  // at each 251st byte. Offset 0 gives 'a', 1 gives 'h', 250 gives 'i' and 251 gives 'q', where
  // the plain step would give 'p'. Pieces that are swapped or lost are thus likely to show in a
  // comparison.
  for (size_t i = 0; i < size; ++i) text[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
  return text;
}

// Open checks the target by itself, so a bad path costs no request. A missing folder has one error
// code; a directory, with or without a trailing slash, has another.
TEST(VHttpSinkTest, AFileSinkRefusesBadTargetsBeforeAnythingIsFetched) {
  vhttp_test::HttpTestEnvironment environment;
  const std::string dir = environment.Dir() + "/files";
  std::filesystem::create_directory(dir);
  struct Case {
    std::string target;
    uint32_t error;
  } const cases[] = {
      {dir + "/missing-folder/file", 3},
      {dir, 267},
      {dir + "/", 267},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.target);
    VHttpFileSink sink;
    EXPECT_FALSE(sink.Open(CVString(W(c.target))));
    EXPECT_EQ(sink.GetErrorCode(), c.error);
  }
  // Refused targets leave nothing behind: neither a temporary file nor the missing folder.
  EXPECT_TRUE(NamesIn(dir).empty());
}

// Putting a finished temporary file in the place of the target, as for ordinary files, would turn
// the device into a regular file. The last check would then fail.
TEST(VHttpSinkTest, AFileSinkWritesADeviceInPlace) {
  // /dev/null is written in place, never replaced.
  VHttpFileSink null;
  ASSERT_TRUE(null.Open(u"/dev/null"));
  EXPECT_TRUE(null.Write(reinterpret_cast<const uint8_t *>("x"), 1));
  EXPECT_TRUE(null.Commit());
  EXPECT_TRUE(std::filesystem::is_character_file("/dev/null"));
}

TEST(VHttpSinkTest, AFileSinkIntoAPipeWhoseReaderLeftFailsAndTheProgramGoesOn) {
  // The program keeps SIGPIPE's default action: a write that raised it
  // would end the test here.
  vhttp_test::HttpTestEnvironment environment;
  const std::string fifo = environment.Dir() + "/pipe";
  ASSERT_TRUE(test_support::MakeFifo(fifo));
  // The read end is opened first, because on a pipe with no reader the opening for writing would
  // block or fail.
  test_support::FifoReadEnd reader(fifo);
  ASSERT_TRUE(reader.IsOpen());
  VHttpFileSink sink;
  ASSERT_TRUE(sink.Open(CVString(W(fifo))));
  // The reader leaves after the sink has opened the pipe and before anything is written, so the
  // write at the commit is the one that meets the broken pipe.
  reader.Close();
  EXPECT_TRUE(sink.Write(reinterpret_cast<const uint8_t *>("body"), 4)) << "staged, not written yet";
  // Commit is where the staged bytes go into the pipe, so the failure comes out here, as a result
  // and an error code.
  EXPECT_FALSE(sink.Commit());
  EXPECT_EQ(sink.GetErrorCode(), 232u);
}

// The target holds old content beforehand. After a complete answer it must hold the new body, and
// after any other ending exactly the old text, with the same mode and with nothing else in the
// folder.
TEST_F(VHttpEngineTest, FileDownloadsReplaceTheTargetOnlyWhenComplete) {
  const std::string body = Pattern(300000);
  Script whole = Script::Answer(200, body);
  Script halfWay;
  // 100000 of 300000 announced bytes: enough for a partial file to exist that must not take the
  // target's place.
  halfWay.steps.push_back({ResponseHead(body.size()) + body.substr(0, 100000), 0ms});
  Script endless;
  endless.steps.push_back({"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n", 0ms});
  endless.steps.push_back({std::string(16384, 'e'), 1ms});
  endless.end = ScriptEnd::Repeat;
  Script notFound = Script::Answer(404, "no such file");
  struct Case {
    const char *name;
    // A reference into the scripts above, which live as long as the test. Each server gets a copy
    // of its own.
    const Script &script;
    bool stop;  // a stop event set after 300 ms (else a 600 ms limit)
    bool ok;
  } const cases[] = {
      {"a complete answer", whole, false, true},
      {"a server that closes half way", halfWay, false, false},
      {"a body that never ends, at the time limit", endless, false, false},
      {"a body that never ends, at the stop", endless, true, false},
      {"a 404", notFound, false, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The full-URL download tries HTTPS first: the server hangs up on it.
    ScriptedHttpServer server(WithoutTls(c.script));
    ASSERT_TRUE(server.Start());
    const std::string dir = m_environment.Dir() + "/target";
    // Each case starts with a new folder, so a temporary file left by one case cannot be blamed on
    // the next.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directory(dir);
    const std::string target = dir + "/firmware.bin";
    WriteAll(target, "the old firmware");
    std::filesystem::permissions(target, std::filesystem::perms(0640));
    // 0640 on Linux; on Windows the attributes that mode stands for.
    const uint32_t mode = ModeOf(target);
    platform::Event stop(platform::EventReset::Manual);
    // Once this thread has started, no ASSERT may come before the join: returning from the test
    // while it is still joinable would end the program.
    std::thread stopper;
    if (c.stop) {
      stopper = std::thread([&stop] {
        std::this_thread::sleep_for(300ms);
        stop.Set();
      });
    }
    // In the stop case the time limit is lifted, so that only the event can end the endless body.
    // In the other cases only the 600 ms limit can.
    VHttp http(c.stop ? &stop : nullptr, c.stop ? VHttp::kInfinite : 600, nullptr);
    http.SetServerPort(server.Port());
    const auto start = Clock::now();
    EXPECT_EQ(http.DownloadHttpContentToFileUsingFullURL(CVString(W("http://" + server.Address() + "/f")),
                                                         CVString(W(target)), true, nullptr, nullptr,
                                                         PROTOCOL_HTTP),
              c.ok);
    // Joined before stop goes out of scope, since the thread holds a reference to it.
    if (stopper.joinable()) stopper.join();
    EXPECT_LT(MsSince(start), 3000);
    EXPECT_EQ(NamesIn(dir), std::vector<std::string>{"firmware.bin"}) << "no temporary file stays";
    // Compared inside EXPECT_TRUE so that a failure does not print 300000 bytes.
    EXPECT_TRUE(ReadAll(target) == (c.ok ? body : std::string("the old firmware")));
    EXPECT_EQ(ModeOf(target), mode) << "a replaced target keeps its mode";
  }
}

// Two downloads write to one target at the same time. Both must succeed, and the file must be one
// body or the other; which one is left open. Sharing a temporary file would mix the two.
TEST_F(VHttpEngineTest, ANewFileGetsTheUsualModeAndTwoDownloadsToItEndWithOneWholeFile) {
  const std::string first(400000, '1');
  const std::string second(400000, '2');
  auto slowAnswer = [](const std::string &body) {
    Script script;
    // The pause after the first half keeps both transfers under way together, so that their writes
    // overlap.
    script.steps.push_back({ResponseHead(body.size()) + body.substr(0, body.size() / 2), 100ms});
    script.steps.push_back({body.substr(body.size() / 2), 0ms});
    return script;
  };
  // The full-URL download tries HTTPS first: the servers hang up on it.
  ScriptedHttpServer one(WithoutTls(slowAnswer(first)));
  ScriptedHttpServer two(WithoutTls(slowAnswer(second)));
  ASSERT_TRUE(one.Start());
  ASSERT_TRUE(two.Start());
  const std::string dir = m_environment.Dir() + "/both";
  std::filesystem::create_directory(dir);
  const std::string target = dir + "/scan.pdf";
  bool results[2] = {false, false};
  std::thread threads[2];
  const std::string addresses[2] = {one.Address(), two.Address()};
  const uint16_t ports[2] = {one.Port(), two.Port()};
  for (int i = 0; i < 2; ++i) {
    threads[i] = std::thread([&, i] {
      VHttp http(nullptr, 10000, nullptr);
      http.SetServerPort(ports[i]);
      results[i] = http.DownloadHttpContentToFileUsingFullURL(CVString(W("http://" + addresses[i] + "/s")),
                                                              CVString(W(target)), true, nullptr, nullptr,
                                                              PROTOCOL_HTTP);
    });
  }
  for (std::thread &thread : threads) thread.join();
  // The download that finishes second replaces the file of the first, and neither counts as
  // failed.
  EXPECT_TRUE(results[0] && results[1]);
  EXPECT_EQ(NamesIn(dir), std::vector<std::string>{"scan.pdf"});
  const std::string content = ReadAll(target);
  EXPECT_TRUE(content == first || content == second) << content.size() << " bytes, mixed";
  // The mask can be read only by setting it, so it is set to 0 and put back at once. It belongs to
  // the whole process, which is why this is done after the threads have ended.
  const mode_t mask = umask(0);
  umask(mask);
  // The usual mode for a new file: 0666 less the masked bits, so a mask of 022 gives 0644.
  // Temporary files are often made with a tighter mode, which must not remain on the result.
  EXPECT_EQ(ModeOf(target), 0666u & ~static_cast<uint32_t>(mask));
}

// The announced length serves only as a hint for reserving room. A body above the cap must still
// arrive whole, and a huge claim must neither fail on its own nor cost that much memory.
TEST_F(VHttpEngineTest, ABodyPastTheReserveCapArrivesWholeAndAFalseLengthReservesLittle) {
  const std::string large = Pattern(VHttpByteBufferSink::kMaxReserveBytes + 300000);
  ScriptedHttpServer server(Script::Answer(200, large));
  ASSERT_TRUE(server.Start());
  VHttp http(nullptr, 60000, nullptr);
  http.SetServerPort(server.Port());
  // The buffer is not empty at the start: the body is appended, and what stood there stays in
  // front.
  ByteBuffer response("head:", 5);
  ASSERT_EQ(http.DownloadHttpContent(CVString(W(server.Address())), u"big", response, true, nullptr, nullptr,
                                     PROTOCOL_HTTP),
            HTTP_REQ_OK);
  EXPECT_TRUE(Text(response) == "head:" + large) << response.getDword() << " bytes";

  // A length of 2^40 (and one just inside 32 bits) with a short body.
  for (const char *length : {"1099511627776", "4000000000"}) {
    SCOPED_TRACE(length);
    Script script;
    script.steps.push_back(
        {std::string("HTTP/1.1 200 OK\r\nContent-Length: ") + length + "\r\n\r\n" + std::string(100, 'z'),
         0ms});
    ScriptedHttpServer liar(script);
    ASSERT_TRUE(liar.Start());
    http.SetServerPort(liar.Port());
    ByteBuffer buffer;
    EXPECT_EQ(http.DownloadHttpContent(CVString(W(liar.Address())), u"l", buffer, true, nullptr, nullptr,
                                       PROTOCOL_HTTP),
              HTTP_REQ_FAILED);
    // The request fails because the length is not reached, and the bytes that did come remain in
    // the buffer.
    EXPECT_EQ(Text(buffer), std::string(100, 'z'));
  }
}

// Samples the heap at each progress report, that is while a body arrives.
class HeapSamplingProgress : public VHttpProgressSink {
 public:
  // Keeps the highest figure seen. There is no lock here; the test reads the figures only after
  // the download has returned.
  void OnDownloadProgress(int32_t) override {
    m_uMostInUse = std::max(m_uMostInUse, test_support::HeapBytesInUse());
    ++m_nReports;
  }
  size_t MostInUse() const { return m_uMostInUse; }
  int Reports() const { return m_nReports; }

 private:
  size_t m_uMostInUse = 0;
  int m_nReports = 0;
};

TEST_F(VHttpEngineTest, AFalseLengthCostsNoMemoryBeforeTheBytesCome) {
  // The server announces the cap's 64 MiB and sends 1 MiB. The buffer's
  // heap follows the bytes that came, while they come and after: its room
  // is at most four times them. (Sanitizer builds report no heap figure:
  // the heap checks hold trivially there.)
  const std::string sent = Pattern(1024 * 1024);
  Script script;
  script.steps.push_back({"HTTP/1.1 200 OK\r\nContent-Length: " +
                              std::to_string(VHttpByteBufferSink::kMaxReserveBytes) + "\r\n\r\n" + sent,
                          0ms});
  ScriptedHttpServer liar(script);
  ASSERT_TRUE(liar.Start());
  HeapSamplingProgress progress;
  VHttp http(nullptr, 10000, &progress);
  http.SetServerPort(liar.Port());
  ByteBuffer buffer;
  // Measured after the script, the server and the objects have been made, so that their memory is
  // not counted as growth.
  const size_t before = test_support::HeapBytesInUse();
  EXPECT_EQ(http.DownloadHttpContent(CVString(W(liar.Address())), u"l", buffer, true, nullptr, nullptr,
                                     PROTOCOL_HTTP),
            HTTP_REQ_FAILED);
  const size_t after = test_support::HeapBytesInUse();
  EXPECT_TRUE(Text(buffer) == sent) << buffer.getDword() << " bytes";
  // At least one report is needed: without a sample the highest figure would stay 0 and the heap
  // check below would pass without having looked.
  EXPECT_GE(progress.Reports(), 1);
  // At most 4 MiB of room for the 1 MiB received, far from the 64 MiB announced.
  EXPECT_LE(buffer.getCapacity(), 4 * sent.size());
  constexpr size_t kMostGrowth = 8 * 1024 * 1024;  // the buffer's room, and the transport's own
  // The sizes are unsigned, so a heap that shrank would wrap to a huge number if simply
  // subtracted. In that case the growth counts as 0.
  EXPECT_LT(progress.MostInUse() > before ? progress.MostInUse() - before : 0, kMostGrowth);
  EXPECT_LT(after > before ? after - before : 0, kMostGrowth);
}

// The setting limits what a download may put into a memory buffer. The limit itself is allowed:
// 100000 bytes pass and 100001 fail.
TEST_F(VHttpEngineTest, ABodyPastTheMemorySettingFailsWithEight) {
  // The settings file is written before any VHttp object is made.
  m_environment.WriteSettings("http.max_memory_body = 100000\n");
  struct Case {
    size_t size;
    HTTP_REQ_STATUS expected;
    uint32_t error;
  } const cases[] = {{100000, HTTP_REQ_OK, 0}, {100001, HTTP_REQ_FAILED, 8}, {1000000, HTTP_REQ_FAILED, 8}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.size);
    // With a length announced, the excess can be known from the head; without one, it shows only
    // as the bytes arrive. Both ways must end with the same result and error.
    for (bool announced : {true, false}) {
      Script script = Script::Answer(200, std::string(c.size, 'm'));
      if (!announced) {
        // Replaces the ready answer with one that has no length, so that the close ends the body.
        script.steps = {{"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + std::string(c.size, 'm'), 0ms}};
      }
      ScriptedHttpServer server(script);
      ASSERT_TRUE(server.Start());
      VHttp http(nullptr, 5000, nullptr);
      http.SetServerPort(server.Port());
      ByteBuffer response;
      EXPECT_EQ(http.DownloadHttpContent(CVString(W(server.Address())), u"m", response, true, nullptr,
                                         nullptr, PROTOCOL_HTTP),
                c.expected);
      EXPECT_EQ(http.GetLastErrorCode(), c.error);
      EXPECT_LE(response.getDword(), 100000u);
    }
  }
}

TEST_F(VHttpEngineTest, TheOtherProtocolStartsFromWhereTheBufferStoodAtEntry) {
  // HTTP is remembered and breaks off after 600 of 1000 bytes; HTTPS is
  // then tried and fails in its handshake. The 600 bytes of the first
  // attempt must not stay in front of anything.
  Script cutShort;
  cutShort.steps.push_back({ResponseHead(1000) + std::string(600, 'p'), 0ms});
  ScriptedHttpServer plain(WithoutTls(cutShort));
  ASSERT_TRUE(plain.Start());
  RegistryKey key;
  // Plants the remembered protocol under the key that Remembered reads, so that HTTP is tried
  // first. The host is the value's name, as the engine stores it.
  key.CreateRegistryKey(HKEY_CURRENT_USER,
                        User::GetUserBasePathFromRegistry(true) + CVString(u"HTTP_DOWNLOAD_PROTOCOLS"));
  key.SetLongValue(CVString(W(plain.Address())), PROTOCOL_HTTP);
  VHttp http(nullptr, 5000, nullptr);
  http.SetServerPort(plain.Port());
  ByteBuffer response("kept", 4);
  EXPECT_EQ(http.DownloadHttpContent(CVString(W(plain.Address())), u"r", response, true, nullptr, nullptr),
            HTTP_REQ_FAILED);
  EXPECT_EQ(plain.Connections(), 1);
  EXPECT_EQ(plain.TlsConnections(), 1);
  // Between the attempts the buffer goes back to its length at entry, which is 4 bytes here and
  // not 0: the caller's text stays and the 600 bytes go.
  EXPECT_EQ(Text(response), "kept");
  // The error reported is that of the last attempt, the failed handshake, and not that of the body
  // that broke off before it.
  EXPECT_EQ(http.GetLastErrorCode(), 12175u);
}

TEST_F(VHttpEngineTest, ARefusedHandshakeIsASecureFailureEveryTime) {
  // SECURE_FAILURE (its flags in the error code) comes before the failed
  // call's REQUEST_ERROR; a wait woken between the two once reported the
  // flags (0x8 for an unknown CA, the number of "not enough memory") as
  // the error. Many handshakes make that window show.
  // The server takes connections and closes them unread, as a host
  // without TLS does.
  Script hangUp;
  // The server closes without reading what the client sends, so the handshake fails on the
  // client's side.
  hangUp.readRequest = false;
  ScriptedHttpServer tlsPort(hangUp);
  ASSERT_TRUE(tlsPort.Start());
  std::atomic<bool> busy{true};
  // This thread keeps the scheduler busy, so the threads of the transport and of the engine are
  // interleaved in more varied ways over the 200 rounds.
  std::thread burner([&busy] {
    while (busy.load()) std::this_thread::yield();
  });
  for (int i = 0; i < 200; ++i) {
    // A new object for each attempt, so that no state or error code of an earlier one can hide a
    // wrong result.
    VHttp http(nullptr, 5000, nullptr);
    http.SetServerPort(tlsPort.Port());
    ByteBuffer response;
    ASSERT_EQ(http.DownloadHttpContent(CVString(W(tlsPort.Address())), u"t", response, true, nullptr, nullptr,
                                       PROTOCOL_HTTPS),
              HTTP_REQ_FAILED);
    ASSERT_EQ(http.GetLastErrorCode(), 12175u) << "attempt " << i;
  }
  // The flag has to be cleared before the join, or the thread would loop and the join would not
  // return.
  busy.store(false);
  burner.join();
}

// Each of these servers sends bytes the client can read, yet there is no usable final answer. The
// error code must name the cause and not just report a broken connection.
TEST_F(VHttpEngineTest, HeadsThatAreTooLongAndRedirectLoopsSayWhy) {
  Script longLine;
  longLine.steps.push_back(
      {"HTTP/1.1 200 OK\r\nX-Big: " + std::string(10 * 1024 * 1024, 'h') + "\r\n\r\n", 0ms});
  Script manyLines;
  manyLines.steps.push_back({"HTTP/1.1 200 OK\r\n", 0ms});
  // 400 lines of 1010 bytes make about 404 kB. No single line is long, so it is the sum of the
  // head that has to be limited.
  for (int i = 0; i < 400; ++i)
    manyLines.steps.push_back({"X-Line: " + std::string(1000, 'l') + "\r\n", 0ms});
  // The server closes after each answer: said, so that no reused connection
  // breaks under the redirection.
  Script loop = Script::Answer(302, "", "Location: /again\r\nConnection: close\r\n");
  struct Case {
    const char *name;
    const Script &script;
    uint32_t error;
  } const cases[] = {{"a 10 MB header line", longLine, 12183},
                     {"a head of 400 kB in lines", manyLines, 12183},
                     {"a redirect loop", loop, 12156}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedHttpServer server(c.script);
    ASSERT_TRUE(server.Start());
    VHttp http(nullptr, 10000, nullptr);
    http.SetServerPort(server.Port());
    ByteBuffer response;
    EXPECT_EQ(http.DownloadHttpContent(CVString(W(server.Address())), u"h", response, true, nullptr, nullptr,
                                       PROTOCOL_HTTP),
              HTTP_REQ_FAILED);
    EXPECT_EQ(http.GetLastErrorCode(), c.error);
    // Each server did send a status line, but a head that was refused or a redirect that was given
    // up does not count as a response.
    EXPECT_FALSE(http.HasResponseStatus());
  }
}

// Starts server on 127.0.0.1:80, waiting a few seconds while another run
// of the test holds the port; false when it cannot be had (binding it
// needs root on Linux).
bool StartOnPortEighty(ScriptedHttpServer &server) {
  // The attempt comes before the check of the time, so the port is tried at least once, and then
  // about every 50 ms until the deadline.
  const auto deadline = Clock::now() + 5s;
  for (;;) {
    if (server.Start("127.0.0.1", 80)) return true;
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(50ms);
  }
}

// The same object and address are used twice, before and after the port is set, and the text of
// the answer tells which server was reached.
TEST_F(VHttpEngineTest, APortOtherThanTheProtocolsOwnIsReachedWhenSet) {
  // The protocol's own port, 80, answers one way; the set port, which the
  // system picked, the other.
  ScriptedHttpServer plain(Script::Answer(200, "on port 80"));
  if (!StartOnPortEighty(plain)) GTEST_SKIP() << "127.0.0.1:80 cannot be bound here (binding it needs root)";
  ScriptedHttpServer server(Script::Answer(200, "on another port"));
  ASSERT_TRUE(server.Start());
  VHttp http(nullptr, 5000, nullptr);
  ByteBuffer response;
  EXPECT_EQ(http.DownloadHttpContent(CVString(W(server.Address())), u"p", response, true, nullptr, nullptr,
                                     PROTOCOL_HTTP),
            HTTP_REQ_OK);
  EXPECT_EQ(Text(response), "on port 80");
  // Answers are appended, so without this the second text would follow the first and the
  // comparison below would fail.
  response.Empty();
  http.SetServerPort(server.Port());
  EXPECT_EQ(http.DownloadHttpContent(CVString(W(server.Address())), u"p", response, true, nullptr, nullptr,
                                     PROTOCOL_HTTP),
            HTTP_REQ_OK);
  EXPECT_TRUE(http.HasResponseStatus());
  EXPECT_EQ(Text(response), "on another port");
  const std::vector<std::string> requests = server.Requests();
  // A single request: the first download did not come here. The Host header then has to carry the
  // port, as it is not the default.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_NE(requests[0].find("\r\nHost: " + server.Address() + ":" + std::to_string(server.Port()) + "\r\n"),
            std::string::npos)
      << requests[0];
}

// A caller's sink: records what it is told, and takes the bytes through
// Write (no room of its own).
class RecordingSink : public VHttpResponseSink {
 public:
  // Notes the status and the announced length in one line of text, so that a test can compare the
  // whole course of events at once. Returning true lets the body go on.
  bool BeginBody(uint32_t status, uint64_t length) override {
    m_vEvents.push_back("begin " + std::to_string(status) + " " + std::to_string(length));
    return true;
  }
  bool Write(const uint8_t *data, uint32_t count) override {
    m_strBody.append(reinterpret_cast<const char *>(data), count);
    return true;
  }
  // Tells a body that arrived whole from one that broke off, which the bytes alone could not show.
  bool EndBody(bool complete) override {
    m_vEvents.push_back(complete ? "end complete" : "end cut");
    return true;
  }
  uint64_t Size() const override { return m_strBody.size(); }
  // Together with Size this lets a body be taken back to an earlier length, as when a second
  // attempt has to start where the first one did.
  bool Truncate(uint64_t size) override {
    m_strBody.resize(size);
    return true;
  }
  std::string m_strBody;
  std::vector<std::string> m_vEvents;
};

// The same sink goes through both requests. The first must leave it untouched, so the events and
// the text checked at the end come from the second alone.
TEST_F(VHttpEngineTest, ACallersOwnSinkGetsTheBodyAndItsStatus) {
  ScriptedHttpServer server(Script::Answer(404, "not here"));
  ASSERT_TRUE(server.Start());
  VHttp http(nullptr, 5000, nullptr);
  http.SetServerPort(server.Port());
  RecordingSink sink;
  EXPECT_EQ(http.DownloadHttpContent(CVString(W(server.Address())), u"s", sink, true, nullptr, nullptr,
                                     PROTOCOL_HTTP),
            HTTP_REQ_FAILED);
  EXPECT_TRUE(sink.m_vEvents.empty()) << "no body is read on a 404 by default";
  http.SetIgnoreHTTPErrors(true);
  EXPECT_EQ(http.DownloadHttpContent(CVString(W(server.Address())), u"s", sink, true, nullptr, nullptr,
                                     PROTOCOL_HTTP),
            HTTP_REQ_OK);
  EXPECT_EQ(sink.m_strBody, "not here");
  // The 8 is the length of the text "not here". The order matters: the start with its status comes
  // before the end, and each appears once.
  EXPECT_EQ(sink.m_vEvents, (std::vector<std::string>{"begin 404 8", "end complete"}));
}

}  // namespace
