// The HTTP transport's public functions over WinHTTP in asynchronous mode:
// the checks of every caller text (shared with the Linux backend), and
// each call handed to its WinHTTP counterpart. Completions come back
// through the status callback (http_transport_callback.cpp).
#include "../common/http_request_calls_internal.h"
#include "../common/http_request_text_internal.h"
#include "http_transport_internal.h"
#include "wide_text.h"

#include <platform/settings.h>

#include <chrono>

namespace platform {

using namespace http_detail;
using win32::Narrow;
using win32::Widen;

namespace {

// How long closing a session waits for WinHTTP's last notifications.
constexpr auto kSessionDrainTimeout = std::chrono::seconds(30);

std::shared_ptr<Object> FindAs(HttpHandle handle, ObjectKind kind) {
  return HandleTable::Instance().FindOfKind(handle, kind);
}

// Gives a new WinHTTP handle its object and library handle; the null
// handle (and the WinHTTP handle closed) when WinHTTP refuses.
HttpHandle Register(const std::shared_ptr<Object> &object, HINTERNET internet) {
  if (internet == nullptr) return FailHandle(GetLastError());
  object->hInternet = internet;
  object->spSelf = object;
  if (!Adopt(*object)) {
    const uint32_t error = HttpGetLastError();
    object->spSelf.reset();
    WinHttpCloseHandle(internet);
    return FailHandle(error);
  }
  return HandleTable::Instance().Insert(object);
}

void AddChild(const Object &owner, HttpHandle child) {
  std::lock_guard lock(owner.spSession->mutex);
  owner.spSession->children.push_back(child);
}

// Closes a connection or request: its pending operation is cancelled and
// nothing more is copied into a read buffer of the caller.
void CloseChild(Object &object) {
  {
    std::lock_guard lock(object.mutex);
    object.bClosed = true;
  }
  WinHttpCloseHandle(object.hInternet);
}

bool CloseSession(const std::shared_ptr<Object> &session) {
  // A notification thread of WinHTTP cannot wait for its own notifications.
  if (IsInsideNotification()) return Fail(kHttpErrorInvalidOperation);
  HandleTable &table = HandleTable::Instance();
  if (!table.Remove(session->Handle())) return Fail(kHttpErrorInvalidHandle);
  std::vector<HttpHandle> children;
  {
    std::lock_guard lock(session->spSession->mutex);
    children.swap(session->spSession->children);
  }
  for (HttpHandle child : children) {
    if (std::shared_ptr<Object> object = table.Remove(child)) CloseChild(*object);
  }
  const std::shared_ptr<SessionState> state = session->spSession;
  WinHttpCloseHandle(session->hInternet);
  std::unique_lock lock(state->mutex);
  state->drained.wait_for(lock, kSessionDrainTimeout, [&] { return state->uLiveHandles == 0; });
  return true;
}

bool SetDwordOption(HINTERNET internet, DWORD option, DWORD value) {
  if (!WinHttpSetOption(internet, option, &value, sizeof value)) return Fail(GetLastError());
  return true;
}

bool IsRequestOption(uint32_t option) {
  switch (option) {
    case kHttpOptionResolveTimeout:
    case kHttpOptionConnectTimeout:
    case kHttpOptionSendTimeout:
    case kHttpOptionReceiveTimeout:
    case kHttpOptionReceiveResponseTimeout:
    case kHttpOptionSecurityFlags:
      return true;
    default:
      return false;
  }
}

// WinHTTP's form of a host HttpConnect accepted: IPv6 literals without
// brackets, the zone after a plain '%'.
std::wstring WinHttpHost(const std::string &urlHost) {
  if (urlHost.empty() || urlHost.front() != '[') return Widen(urlHost);
  std::string literal = urlHost.substr(1, urlHost.size() - 2);
  const size_t zone = literal.find("%25");
  if (zone != std::string::npos) literal.erase(zone + 1, 2);
  return Widen(literal);
}

// WinHTTP takes bypass entries separated by ';' or spaces.
std::wstring BypassList(std::string_view bypass) {
  std::string list(bypass);
  for (char &c : list) {
    if (c == ',') c = ';';
  }
  return Widen(list);
}

}  // namespace

HttpHandle HttpOpen(std::string_view userAgent, HttpAccessType access, std::string_view proxy,
                    std::string_view bypass, uint32_t) {
  if (const uint32_t error = CheckOpenArguments(userAgent, access, proxy, bypass); error != 0)
    return FailHandle(error);
  const bool named = access == HttpAccessType::NamedProxy;
  const std::wstring agent = Widen(userAgent);
  const std::wstring proxyList = named ? Widen(proxy) : std::wstring();
  const std::wstring bypassList = named ? BypassList(bypass) : std::wstring();
  HINTERNET internet = WinHttpOpen(
      agent.c_str(), static_cast<DWORD>(access),
      named && !proxyList.empty() ? proxyList.c_str() : WINHTTP_NO_PROXY_NAME,
      named && !bypassList.empty() ? bypassList.c_str() : WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC);
  if (internet == nullptr) return FailHandle(GetLastError());
  if (!InstallStatusCallback(internet)) {
    const uint32_t error = HttpGetLastError();
    WinHttpCloseHandle(internet);
    return FailHandle(error);
  }
  auto session = std::make_shared<Object>(ObjectKind::Session, std::make_shared<SessionState>());
  return Register(session, internet);
}

bool HttpSetStatusCallback(HttpHandle session, HttpStatusCallback callback) {
  auto object = FindAs(session, ObjectKind::Session);
  if (!object) return false;
  std::lock_guard lock(object->spSession->mutex);
  object->spSession->callback = callback;
  return true;
}

HttpHandle HttpConnect(HttpHandle session, std::string_view host, uint16_t port) {
  auto owner = FindAs(session, ObjectKind::Session);
  if (!owner) return kNullHttpHandle;
  std::string urlHost;
  if (port == 0 || !NormalizeHost(host, urlHost)) return FailHandle(kHttpErrorInvalidUrl);
  auto connection = std::make_shared<Object>(ObjectKind::Connection, owner->spSession);
  const HttpHandle handle =
      Register(connection, WinHttpConnect(owner->hInternet, WinHttpHost(urlHost).c_str(), port, 0));
  if (handle != kNullHttpHandle) AddChild(*owner, handle);
  return handle;
}

HttpHandle HttpOpenRequest(HttpHandle connection, std::string_view verb, std::string_view path,
                           uint32_t flags) {
  auto owner = FindAs(connection, ObjectKind::Connection);
  if (!owner) return kNullHttpHandle;
  std::string encodedPath;
  if (const uint32_t error = CheckRequestLine(verb, path, encodedPath); error != 0) return FailHandle(error);
  // The path is sent as checked and encoded here, not escaped again.
  const DWORD requestFlags = (flags & (kHttpFlagSecure | kHttpFlagRefresh)) | WINHTTP_FLAG_ESCAPE_DISABLE |
                             WINHTTP_FLAG_ESCAPE_DISABLE_QUERY;
  auto request = std::make_shared<Object>(ObjectKind::Request, owner->spSession);
  const HttpHandle handle = Register(
      request, WinHttpOpenRequest(owner->hInternet, Widen(verb).c_str(), Widen(encodedPath).c_str(), nullptr,
                                  WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, requestFlags));
  if (handle != kNullHttpHandle) AddChild(*owner, handle);
  return handle;
}

bool HttpSetOption(HttpHandle request, uint32_t option, uint32_t value) {
  auto object = FindAs(request, ObjectKind::Request);
  if (!object) return false;
  if (!IsRequestOption(option)) return Fail(kHttpErrorInvalidOption);
  std::lock_guard lock(object->mutex);
  if (object->bSendCalled) return Fail(kHttpErrorIncorrectHandleState);
  // WinHTTP reads 0xFFFFFFFF as "none" for its time-outs, as the caller does.
  return SetDwordOption(object->hInternet, option, value);
}

bool HttpQueryOption(HttpHandle request, uint32_t option, uint32_t &value) {
  auto object = FindAs(request, ObjectKind::Request);
  if (!object) return false;
  if (!IsRequestOption(option)) return Fail(kHttpErrorInvalidOption);
  DWORD number = 0;
  DWORD size = sizeof number;
  if (!WinHttpQueryOption(object->hInternet, option, &number, &size)) return Fail(GetLastError());
  const bool timeout = option != kHttpOptionSecurityFlags;
  value = timeout && number == 0xFFFFFFFFu ? 0 : number;
  return true;
}

bool HttpSetCredentials(HttpHandle request, uint32_t target, uint32_t scheme, std::string_view user,
                        std::string_view password) {
  auto object = FindAs(request, ObjectKind::Request);
  if (!object) return false;
  if (const uint32_t error = CheckCredentials(target, scheme, user, password); error != 0) return Fail(error);
  std::lock_guard lock(object->mutex);
  if (object->bSendCalled) return Fail(kHttpErrorIncorrectHandleState);
  std::wstring widePassword = Widen(password);
  const BOOL done =
      WinHttpSetCredentials(object->hInternet, WINHTTP_AUTH_TARGET_SERVER, WINHTTP_AUTH_SCHEME_BASIC,
                            Widen(user).c_str(), widePassword.c_str(), nullptr);
  SecureZeroMemory(widePassword.data(), widePassword.size() * sizeof(wchar_t));
  if (!done) return Fail(GetLastError());
  return true;
}

bool HttpAddRequestHeaders(HttpHandle request, std::string_view headers, uint32_t flags) {
  auto object = FindAs(request, ObjectKind::Request);
  if (!object) return false;
  std::vector<std::string> lines;
  if (!SplitHeaderLines(headers, lines)) return Fail(kHttpErrorInvalidParameter);
  std::lock_guard lock(object->mutex);
  if (object->bSendCalled) return Fail(kHttpErrorIncorrectHandleState);
  for (const std::string &line : lines) {
    const std::wstring wide = Widen(line);
    if (!WinHttpAddRequestHeaders(object->hInternet, wide.c_str(), static_cast<DWORD>(wide.size()),
                                  flags | WINHTTP_ADDREQ_FLAG_ADD)) {
      return Fail(GetLastError());
    }
  }
  return true;
}

bool HttpSendRequest(HttpHandle request, const void *body, size_t bodyLength, uintptr_t context) {
  auto object = FindAs(request, ObjectKind::Request);
  if (!object) return false;
  // WinHTTP takes a body of 32-bit length.
  if (bodyLength > 0xFFFFFFFFu) return Fail(kHttpErrorInvalidParameter);
  if (!StoreSendArguments(*object, body, bodyLength, context)) return false;
  // The body stays in the object until WinHTTP's last notification.
  const DWORD length = static_cast<DWORD>(bodyLength);
  if (!WinHttpSendRequest(object->hInternet, WINHTTP_NO_ADDITIONAL_HEADERS, 0,
                          length > 0 ? object->vBody.data() : WINHTTP_NO_REQUEST_DATA, length, length,
                          reinterpret_cast<DWORD_PTR>(object.get()))) {
    return Fail(GetLastError());
  }
  return true;
}

bool HttpReceiveResponse(HttpHandle request) {
  auto object = FindAs(request, ObjectKind::Request);
  if (!object) return false;
  {
    std::lock_guard lock(object->mutex);
    if (!object->bSendCalled || object->bReceiveCalled) return Fail(kHttpErrorIncorrectHandleState);
    object->bReceiveCalled = true;
  }
  // Redirects: WinHTTP follows up to 10 and never from HTTPS to HTTP by
  // default, as the Linux backend does.
  if (!WinHttpReceiveResponse(object->hInternet, nullptr)) return Fail(GetLastError());
  return true;
}

bool HttpQueryHeaders(HttpHandle request, uint32_t infoLevel, uint32_t &number) {
  return QueryHeaderNumber(FindAs(request, ObjectKind::Request), infoLevel, number);
}

bool HttpQueryHeaders(HttpHandle request, uint32_t infoLevel, std::string &text) {
  return QueryHeaderText(FindAs(request, ObjectKind::Request), infoLevel, text);
}

bool HttpReadData(HttpHandle request, void *buffer, uint32_t size) {
  auto object = FindAs(request, ObjectKind::Request);
  if (!object) return false;
  if (buffer == nullptr || size == 0) return Fail(kHttpErrorInvalidParameter);
  const size_t piece = std::min<size_t>(size, kHttpMaxBufferedBodyBytes);
  uint8_t *landing = nullptr;
  {
    std::lock_guard lock(object->mutex);
    if (!object->bHeadersNotified || object->bReadPending || object->bClosed) {
      return Fail(kHttpErrorIncorrectHandleState);
    }
    if (object->uReadCapacity < piece) {
      object->upReadBuffer = std::make_unique<uint8_t[]>(piece);
      object->uReadCapacity = piece;
    }
    object->bReadPending = true;
    object->pCallerBuffer = buffer;
    landing = object->upReadBuffer.get();
  }
  if (!WinHttpReadData(object->hInternet, landing, static_cast<DWORD>(piece), nullptr)) {
    const uint32_t error = GetLastError();
    std::lock_guard lock(object->mutex);
    object->bReadPending = false;
    return Fail(error);
  }
  return true;
}

bool HttpCloseHandle(HttpHandle handle) {
  HandleTable &table = HandleTable::Instance();
  std::shared_ptr<Object> object = table.Find(handle);
  if (!object) return Fail(kHttpErrorInvalidHandle);
  if (object->Kind() == ObjectKind::Session) return CloseSession(object);
  if (!table.Remove(handle)) return Fail(kHttpErrorInvalidHandle);
  {
    std::lock_guard lock(object->spSession->mutex);
    std::erase(object->spSession->children, handle);
  }
  CloseChild(*object);
  return true;
}

bool HttpGetProxyForUrl(HttpHandle session, std::string_view, std::string_view, std::string &proxy) {
  if (!FindAs(session, ObjectKind::Session)) return false;
  proxy.clear();
  return Fail(kHttpErrorAutoProxyServiceError);
}

bool HttpQueryStatistics(HttpHandle request, HttpRequestStatistics &statistics) {
  return QueryStatistics(FindAs(request, ObjectKind::Request), statistics);
}

bool HttpGetProxyConfigForCurrentUser(HttpProxyConfig &config) {
  config = HttpProxyConfig();
  WINHTTP_CURRENT_USER_IE_PROXY_CONFIG ie{};
  if (WinHttpGetIEProxyConfigForCurrentUser(&ie)) {
    auto take = [](LPWSTR text) {
      std::string narrow = text != nullptr ? Narrow(text) : std::string();
      if (text != nullptr) GlobalFree(text);
      return narrow;
    };
    config.strAutoConfigUrl = take(ie.lpszAutoConfigUrl);
    config.strProxy = take(ie.lpszProxy);
    config.strProxyBypass = take(ie.lpszProxyBypass);
  }
  // The setting names a script where Internet Explorer's settings name none.
  if (config.strAutoConfigUrl.empty()) {
    config.strAutoConfigUrl = Settings::GetOr(kSettingHttpProxyAutoconfigUrl, "");
  }
  return true;
}

}  // namespace platform
