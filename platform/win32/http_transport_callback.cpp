// The WinHTTP status callback: WinHTTP's notifications of a handle turned
// into the library's, with the library's handle and the caller's context,
// and the bookkeeping of reads, response heads and closing handles.
#include "http_transport_internal.h"

#include "wide_text.h"

#include <algorithm>

namespace platform::http_detail {

namespace {

thread_local int t_nNotificationDepth = 0;

constexpr DWORD kNotifications = WINHTTP_CALLBACK_FLAG_SENDREQUEST_COMPLETE |
                                 WINHTTP_CALLBACK_FLAG_HEADERS_AVAILABLE |
                                 WINHTTP_CALLBACK_FLAG_READ_COMPLETE | WINHTTP_CALLBACK_FLAG_WRITE_COMPLETE |
                                 WINHTTP_CALLBACK_FLAG_REQUEST_ERROR | WINHTTP_CALLBACK_FLAG_SECURE_FAILURE |
                                 WINHTTP_CALLBACK_FLAG_HANDLES;

void Deliver(const Object &object, uint32_t status, void *info, uint32_t infoLength) {
  HttpStatusCallback callback = nullptr;
  {
    std::lock_guard lock(object.spSession->mutex);
    callback = object.spSession->callback;
  }
  if (callback == nullptr) return;
  const uintptr_t context = object.Kind() == ObjectKind::Request ? object.context : 0;
  ++t_nNotificationDepth;
  callback(object.Handle(), context, status, info, infoLength);
  --t_nNotificationDepth;
}

void DeliverError(const Object &object, uintptr_t apiCall, uint32_t error) {
  HttpAsyncResult result;
  result.apiCall = apiCall;
  result.error = error;
  Deliver(object, kHttpStatusRequestError, &result, sizeof result);
}

// The response head as WinHTTP has it, parsed as the Linux backend parses
// libcurl's lines, so that both answer HttpQueryHeaders alike.
void TakeHead(Object &request) {
  DWORD bytes = 0;
  WinHttpQueryHeaders(request.hInternet, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX,
                      nullptr, &bytes, WINHTTP_NO_HEADER_INDEX);
  std::wstring wide(bytes / sizeof(wchar_t) + 1, L'\0');
  bytes = static_cast<DWORD>(wide.size() * sizeof(wchar_t));
  if (!WinHttpQueryHeaders(request.hInternet, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX,
                           wide.data(), &bytes, WINHTTP_NO_HEADER_INDEX)) {
    bytes = 0;
  }
  wide.resize(bytes / sizeof(wchar_t));
  const std::string text = win32::Narrow(wide);
  std::lock_guard lock(request.mutex);
  request.head.Reset();
  std::string_view rest = text;
  while (!rest.empty()) {
    const size_t end = rest.find("\r\n");
    const std::string_view line = rest.substr(0, end == std::string_view::npos ? rest.size() : end + 2);
    rest.remove_prefix(line.size());
    if (request.head.AddLine(line) == HttpResponseHead::LineResult::BlockComplete) break;
  }
  if (!request.head.IsComplete()) request.head.AddLine("\r\n");
  request.bHeadersNotified = true;
}

// A finished read: copied into the caller's buffer while the handle is
// open. A body that ends short of its Content-Length is a lost connection,
// as on Linux.
void CompleteRead(Object &request, uint32_t count) {
  void *buffer = nullptr;
  bool cutShort = false;
  {
    std::lock_guard lock(request.mutex);
    request.bReadPending = false;
    if (!request.bClosed) {
      buffer = request.pCallerBuffer;
      std::memcpy(buffer, request.upReadBuffer.get(), count);
    }
    request.statistics.bodyBytesReceived += count;
    request.statistics.peakBufferedBytes = std::max<size_t>(request.statistics.peakBufferedBytes, count);
    const std::optional<uint64_t> length = request.head.ContentLength();
    cutShort = count == 0 && length && request.statistics.bodyBytesReceived < *length;
  }
  if (buffer == nullptr) {
    DeliverError(request, kHttpApiReadData, kHttpErrorOperationCancelled);
  } else if (cutShort) {
    DeliverError(request, kHttpApiReadData, kHttpErrorConnectionError);
  } else {
    Deliver(request, kHttpStatusReadComplete, buffer, count);
  }
}

void Closing(Object &object) {
  Deliver(object, kHttpStatusHandleClosing, nullptr, 0);
  const std::shared_ptr<SessionState> session = object.spSession;
  std::shared_ptr<Object> self = std::move(object.spSelf);
  {
    std::lock_guard lock(session->mutex);
    if (session->uLiveHandles > 0) --session->uLiveHandles;
  }
  session->drained.notify_all();
  // self goes here: the object ends with WinHTTP's last word on it.
}

void CALLBACK OnStatus(HINTERNET, DWORD_PTR context, DWORD status, LPVOID info, DWORD infoLength) {
  auto *object = reinterpret_cast<Object *>(context);
  if (object == nullptr) return;
  switch (status) {
    case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
      Deliver(*object, kHttpStatusSendRequestComplete, nullptr, 0);
      break;
    case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE:
      TakeHead(*object);
      Deliver(*object, kHttpStatusHeadersAvailable, nullptr, 0);
      break;
    case WINHTTP_CALLBACK_STATUS_READ_COMPLETE:
      CompleteRead(*object, infoLength);
      break;
    case WINHTTP_CALLBACK_STATUS_WRITE_COMPLETE:
      Deliver(*object, kHttpStatusWriteComplete, nullptr, 0);
      break;
    case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR: {
      const auto *result = static_cast<const WINHTTP_ASYNC_RESULT *>(info);
      {
        std::lock_guard lock(object->mutex);
        object->bReadPending = false;
      }
      DeliverError(*object, result->dwResult, result->dwError);
      break;
    }
    case WINHTTP_CALLBACK_STATUS_SECURE_FAILURE: {
      uint32_t flags = info != nullptr && infoLength >= sizeof(DWORD) ? *static_cast<const DWORD *>(info) : 0;
      Deliver(*object, kHttpStatusSecureFailure, &flags, sizeof flags);
      break;
    }
    case WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING:
      Closing(*object);
      break;
    default:
      break;
  }
}

}  // namespace

bool Adopt(Object &object) {
  DWORD_PTR context = reinterpret_cast<DWORD_PTR>(&object);
  if (!WinHttpSetOption(object.hInternet, WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof context)) {
    return Fail(GetLastError());
  }
  std::lock_guard lock(object.spSession->mutex);
  ++object.spSession->uLiveHandles;
  return true;
}

bool InstallStatusCallback(HINTERNET session) {
  if (WinHttpSetStatusCallback(session, OnStatus, kNotifications, 0) == WINHTTP_INVALID_STATUS_CALLBACK) {
    return Fail(GetLastError());
  }
  return true;
}

bool IsInsideNotification() {
  return t_nNotificationDepth > 0;
}

}  // namespace platform::http_detail
