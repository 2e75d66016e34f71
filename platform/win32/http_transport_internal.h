// Inside the WinHTTP transport: the objects behind the library's handles
// (each owning one WinHTTP handle) in the handle table, the session state
// they share, and the status callback WinHTTP calls. Internal to the
// Windows backend.
#pragma once

#include <platform/http_transport.h>

#include "../common/http_handle_table_internal.h"

#include <windows.h>

#include <winhttp.h>

#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace platform::http_detail {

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
struct Object : HandleObject {
  Object(ObjectKind kind, std::shared_ptr<SessionState> session)
      : HandleObject(kind), spSession(std::move(session)) {}

  const std::shared_ptr<SessionState> spSession;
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

using HandleTable = HandleTableOf<Object>;

// Makes object WinHTTP's context of its handle and counts the handle as
// live in its session; false (with the error set) when WinHTTP refuses.
bool Adopt(Object &object);
// Installs the status callback on a session's WinHTTP handle.
bool InstallStatusCallback(HINTERNET session);
// Whether the calling thread is inside a status notification.
bool IsInsideNotification();

}  // namespace platform::http_detail
