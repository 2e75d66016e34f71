// Inside the WinHTTP transport: the objects behind the library's handles
// (each owning one WinHTTP handle), the session state they share, the
// handle table, and the status callback WinHTTP calls. Internal to the
// Windows backend.
#pragma once

#include <platform/http_transport.h>

#include <windows.h>

#include <winhttp.h>

#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace platform::http_detail {

// Sets the calling thread's error and returns false (or the null handle).
bool Fail(uint32_t error);
HttpHandle FailHandle(uint32_t error);

enum class ObjectKind { Session, Connection, Request };

// What the objects of one session share: the caller's callback, the open
// children (closed with the session), and the count of WinHTTP handles
// whose HANDLE_CLOSING has not come yet (the session's close waits for 0).
struct SessionState {
  std::mutex mutex;
  std::condition_variable drained;
  HttpStatusCallback callback = nullptr;
  std::vector<HttpHandle> children;
  size_t uLiveHandles = 0;
};

// One session, connection or request. It owns its WinHTTP handle and is
// WinHTTP's context value for it; spSelf keeps it alive until WinHTTP's
// HANDLE_CLOSING, after which WinHTTP no longer names it.
struct Object {
  Object(ObjectKind kind, std::shared_ptr<SessionState> session)
      : eKind(kind), spSession(std::move(session)) {}

  const ObjectKind eKind;
  const std::shared_ptr<SessionState> spSession;
  HttpHandle handle = kNullHttpHandle;
  HINTERNET hInternet = nullptr;
  std::shared_ptr<Object> spSelf;

  // Requests only, under mutex.
  std::mutex mutex;
  uintptr_t context = 0;
  bool bSendCalled = false;
  bool bReceiveCalled = false;
  bool bHeadersNotified = false;
  bool bReadPending = false;
  bool bClosed = false;
  std::vector<uint8_t> vBody;
  HttpResponseHead head;
  // A read lands in readBuffer (WinHTTP's, alive as long as the object) and
  // is copied into the caller's buffer only while the handle is open, so
  // that nothing is written there once HttpCloseHandle has returned.
  std::unique_ptr<uint8_t[]> upReadBuffer;
  size_t uReadCapacity = 0;
  void *pCallerBuffer = nullptr;
  HttpRequestStatistics statistics;
};

// The library's handles, never reused within the process.
class HandleTable {
 public:
  static HandleTable &Instance();
  HttpHandle Insert(const std::shared_ptr<Object> &object);
  std::shared_ptr<Object> Find(HttpHandle handle) const;
  std::shared_ptr<Object> Remove(HttpHandle handle);

 private:
  mutable std::mutex m_mutex;
  std::unordered_map<HttpHandle, std::shared_ptr<Object>> m_map;
  HttpHandle m_hNext = 1;
};

// Makes object WinHTTP's context of its handle and counts the handle as
// live in its session; false (with the error set) when WinHTTP refuses.
bool Adopt(Object &object);
// Installs the status callback on a session's WinHTTP handle.
bool InstallStatusCallback(HINTERNET session);
// Whether the calling thread is inside a status notification.
bool IsInsideNotification();

}  // namespace platform::http_detail
