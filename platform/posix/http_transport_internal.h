// Inside the HTTP transport: the handle table, the session with its worker
// thread and libcurl multi handle, connections and requests, and the
// holders of libcurl's handles. Internal to the POSIX backend.
#pragma once

#include <platform/http_transport.h>

#include "../common/http_handle_table_internal.h"
#include "../common/http_request_text_internal.h"
#include "curl_api.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace platform::http_detail {

using Clock = std::chrono::steady_clock;

// Move-only holders of libcurl's handles.
class EasyHandle {
 public:
  EasyHandle() = default;
  explicit EasyHandle(CURL *easy) : m_pEasy(easy) {}
  ~EasyHandle() { Reset(); }
  EasyHandle(EasyHandle &&other) noexcept : m_pEasy(other.Release()) {}
  EasyHandle &operator=(EasyHandle &&other) noexcept {
    if (this != &other) Reset(other.Release());
    return *this;
  }
  EasyHandle(const EasyHandle &) = delete;
  EasyHandle &operator=(const EasyHandle &) = delete;

  CURL *Get() const { return m_pEasy; }
  CURL *Release() { return std::exchange(m_pEasy, nullptr); }
  void Reset(CURL *easy = nullptr) {
    if (m_pEasy) Curl().easy_cleanup(m_pEasy);
    m_pEasy = easy;
  }

 private:
  CURL *m_pEasy = nullptr;
};

class MultiHandle {
 public:
  MultiHandle() = default;
  explicit MultiHandle(CURLM *multi) : m_pMulti(multi) {}
  ~MultiHandle() { Reset(); }
  MultiHandle(MultiHandle &&other) noexcept : m_pMulti(other.Release()) {}
  MultiHandle &operator=(MultiHandle &&other) noexcept {
    if (this != &other) Reset(other.Release());
    return *this;
  }
  MultiHandle(const MultiHandle &) = delete;
  MultiHandle &operator=(const MultiHandle &) = delete;

  CURLM *Get() const { return m_pMulti; }
  CURLM *Release() { return std::exchange(m_pMulti, nullptr); }
  void Reset(CURLM *multi = nullptr) {
    if (m_pMulti) Curl().multi_cleanup(m_pMulti);
    m_pMulti = multi;
  }

 private:
  CURLM *m_pMulti = nullptr;
};

class HeaderList {
 public:
  HeaderList() = default;
  ~HeaderList() { Reset(); }
  HeaderList(HeaderList &&other) noexcept : m_pList(std::exchange(other.m_pList, nullptr)) {}
  HeaderList &operator=(HeaderList &&other) noexcept {
    if (this != &other) {
      Reset();
      m_pList = std::exchange(other.m_pList, nullptr);
    }
    return *this;
  }
  HeaderList(const HeaderList &) = delete;
  HeaderList &operator=(const HeaderList &) = delete;

  // False when libcurl could not take the line (out of memory).
  bool Append(const std::string &line) {
    curl_slist *grown = Curl().slist_append(m_pList, line.c_str());
    if (!grown) return false;
    m_pList = grown;
    return true;
  }
  curl_slist *Get() const { return m_pList; }
  void Reset() {
    if (m_pList) Curl().slist_free_all(m_pList);
    m_pList = nullptr;
  }

 private:
  curl_slist *m_pList = nullptr;
};

// Body bytes received and not yet read: a ring over one block, allocated
// on first use with room for the ceiling and one network piece, so bytes
// are copied in once and out once and never moved in between.
class ByteQueue {
 public:
  static constexpr size_t kCapacity = kHttpMaxBufferedBodyBytes + kHttpReceivePieceBytes;

  size_t Size() const { return m_uSize; }
  bool Empty() const { return m_uSize == 0; }
  size_t Room() const { return kCapacity - m_uSize; }
  // Appends count bytes; the caller keeps count within Room().
  void Append(const void *data, size_t count) {
    if (m_v.empty()) m_v.resize(kCapacity);
    const auto *bytes = static_cast<const uint8_t *>(data);
    size_t tail = (m_uHead + m_uSize) % kCapacity;
    while (count > 0) {
      const size_t piece = std::min(count, kCapacity - tail);
      std::memcpy(m_v.data() + tail, bytes, piece);
      bytes += piece;
      count -= piece;
      m_uSize += piece;
      tail = (tail + piece) % kCapacity;
    }
  }
  size_t Take(void *out, size_t max) {
    auto *bytes = static_cast<uint8_t *>(out);
    size_t taken = 0;
    while (taken < max && m_uSize > 0) {
      const size_t piece = std::min({max - taken, m_uSize, kCapacity - m_uHead});
      std::memcpy(bytes + taken, m_v.data() + m_uHead, piece);
      taken += piece;
      m_uSize -= piece;
      m_uHead = (m_uHead + piece) % kCapacity;
    }
    if (m_uSize == 0) m_uHead = 0;
    return taken;
  }
  void Clear() {
    m_v.clear();
    m_v.shrink_to_fit();
    m_uHead = m_uSize = 0;
  }

 private:
  std::vector<uint8_t> m_v;
  size_t m_uHead = 0;
  size_t m_uSize = 0;
};

// One notification waiting to be delivered.
struct Notice {
  HttpHandle handle = kNullHttpHandle;
  uintptr_t context = 0;
  uint32_t status = 0;
  void *buffer = nullptr;  // READ_COMPLETE
  uint32_t length = 0;     // READ_COMPLETE
  HttpAsyncResult result;  // REQUEST_ERROR
  uint32_t flags = 0;      // SECURE_FAILURE
};
using Notices = std::vector<Notice>;

class Session;

// Sessions, connections and requests are told apart by their kind.
using Object = HandleObject;
using HandleTable = HandleTableOf<Object>;

class Connection : public Object {
 public:
  Connection(std::shared_ptr<Session> session, std::string host, uint16_t port)
      : Object(ObjectKind::Connection),
        spSession(std::move(session)),
        strHost(std::move(host)),
        uPort(port) {}
  const std::shared_ptr<Session> spSession;
  const std::string strHost;  // as it goes into a URL (IPv6 in brackets)
  const uint16_t uPort;
};

// The per-phase time-outs, in milliseconds (0: none).
struct Timeouts {
  uint32_t uResolve = 0;
  uint32_t uConnect = 60000;
  uint32_t uSend = 30000;
  uint32_t uReceive = 30000;
  uint32_t uReceiveResponse = 90000;
};

class Request : public Object {
 public:
  Request(std::shared_ptr<Session> session, std::string url, std::string verb, bool secure, bool refresh)
      : Object(ObjectKind::Request),
        spSession(std::move(session)),
        strUrl(std::move(url)),
        strVerb(std::move(verb)),
        bSecure(secure),
        bRefresh(refresh) {}
  ~Request() override;

  const std::shared_ptr<Session> spSession;
  const std::string strUrl;
  const std::string strVerb;
  const bool bSecure;
  const bool bRefresh;

  // Everything below is guarded by mutex, except the fields marked
  // "worker", which only the session's worker thread touches.
  std::mutex mutex;

  // Set up before the send.
  Timeouts timeouts;
  uint32_t uSecurityFlags = 0;
  bool bCredentials = false;
  std::string strUser;
  std::string strPassword;
  std::vector<std::string> vHeaders;
  std::vector<uint8_t> vBody;
  uintptr_t context = 0;

  // Progress of the exchange.
  bool bSendCalled = false;
  bool bSent = false;  // the request went out (or the answer began)
  bool bSendNotified = false;
  bool bReceiveCalled = false;
  bool bHeadersFinal = false;
  bool bHeadersNotified = false;
  bool bBodyStarted = false;
  bool bReadPending = false;
  void *pReadBuffer = nullptr;
  uint32_t uReadSize = 0;
  Clock::time_point readPendingSince;
  Clock::time_point lastDataTime;
  Clock::time_point sentTime;
  Clock::time_point connectedTime;
  bool bConnected = false;
  HttpResponseHead head;
  ByteQueue queue;
  bool bPaused = false;
  bool bUnpauseAsked = false;
  HttpRequestStatistics statistics;

  // The end: the transfer's outcome, and whether it has been reported.
  bool bFinished = false;
  uint32_t uError = 0;           // 0: the body ended normally
  uint32_t uSecureFlags = 0;     // for kHttpErrorSecureFailure
  bool bConnectionLost = false;  // the connection broke (CONNECTION_CLOSED)
  bool bEndNoticesSent = false;
  bool bClosed = false;
  bool bDetached = false;  // the handle was closed: no more writes into the caller's buffer

  // Worker.
  EasyHandle hEasy;
  HeaderList hHeaderList;
  size_t uBodyOffset = 0;
  bool bInMulti = false;
  uint32_t uAbortError = 0;  // a callback stopped the transfer for this reason
};

// What the worker is asked to do.
enum class CommandKind { Start, Unpause, Close, Stop };
struct Command {
  CommandKind eKind;
  std::shared_ptr<Object> spObject;
};

class Session : public Object, public std::enable_shared_from_this<Session> {
 public:
  Session(std::string userAgent, HttpAccessType access, std::string proxy, std::string bypass);
  ~Session() override;

  // Makes the multi handle and starts the worker; false when either fails.
  bool Start();
  // Queues a command and wakes the worker. False after the session stopped.
  bool Post(CommandKind kind, std::shared_ptr<Object> object);
  // Asks the worker to close everything and end, and waits for it.
  void StopAndJoin();
  bool IsWorkerThread() const { return std::this_thread::get_id() == m_workerId.load(); }

  void SetCallback(HttpStatusCallback callback) { m_callback.store(callback); }
  void Deliver(Notices &notices) const;

  void AddChild(HttpHandle handle);
  void RemoveChild(HttpHandle handle);

  const std::string strUserAgent;
  const HttpAccessType eAccess;
  const std::string strProxy;
  const std::string strBypass;

  // Worker: notices produced inside libcurl's callbacks.
  Notices vOutbox;

 private:
  void Run();
  void Execute(const Command &command);
  void StartTransfer(const std::shared_ptr<Request> &request);
  void CloseRequest(const std::shared_ptr<Request> &request);
  void FinishTransfer(Request &request, CURLcode code);
  void CheckPhaseTimeouts();
  int NextWaitMs() const;
  void CloseEverything();

  std::atomic<HttpStatusCallback> m_callback{nullptr};
  MultiHandle m_hMulti;
  std::thread m_worker;
  std::atomic<std::thread::id> m_workerId;
  std::mutex m_mutex;  // guards m_vCommands, m_bStopping, m_vChildren
  std::vector<Command> m_vCommands;
  bool m_bStopping = false;
  std::vector<HttpHandle> m_vChildren;
  // Worker.
  std::vector<std::shared_ptr<Request>> m_vActive;
};

// Turns a request's state into the notices due now. Caller holds
// request.mutex.
void CollectDueNotices(Request &request, Notices &out);

// Sets up the easy handle of a request (worker, before it joins the
// multi handle). False with the error when libcurl refuses.
bool ConfigureEasy(Request &request, const Session &session, uint32_t &error);

// The WinHTTP error and secure-failure flags of a finished transfer.
uint32_t MapCurlResult(CURLcode code, CURL *easy, uint32_t &secureFlags, bool &connectionLost);

}  // namespace platform::http_detail
