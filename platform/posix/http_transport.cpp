// The HTTP transport's public functions: the checks of every caller text,
// the options of a request, and the hand-over of work to the session's
// worker thread. Reads of a response that is already there complete on the
// calling thread.
#include <platform/http_transport.h>

#include "../common/http_request_calls_internal.h"
#include "http_transport_internal.h"

#include <platform/process_environment.h>
#include <platform/settings.h>

namespace platform {

namespace http_detail {

Request::~Request() {
  std::fill(strPassword.begin(), strPassword.end(), '\0');
}

}  // namespace http_detail

using namespace http_detail;

namespace {

// The static cast is valid because the lookup asks for an object of exactly this kind. The callers
// treat a null result as failure and return without setting an error of their own.
template <typename T>
std::shared_ptr<T> FindAs(HttpHandle handle, ObjectKind kind) {
  return std::static_pointer_cast<T>(HandleTable::Instance().FindOfKind(handle, kind));
}

// The request's notices due now, delivered on the calling thread.
void DeliverDue(const Request &request, Notices &notices) {
  if (!notices.empty()) request.spSession->Deliver(notices);
}

}  // namespace

HttpHandle HttpOpen(std::string_view userAgent, HttpAccessType access, std::string_view proxy,
                    std::string_view bypass, uint32_t) {
  if (const uint32_t error = CheckOpenArguments(userAgent, access, proxy, bypass); error != 0)
    return FailHandle(error);
  // libcurl is opened with the first session; when it cannot be, no
  // session could work.
  if (CurlOrNull() == nullptr) return FailHandle(kHttpErrorInternal);
  auto session =
      std::make_shared<Session>(std::string(userAgent), access, std::string(proxy), std::string(bypass));
  // The session is in the handle table before its worker starts. A failed Start therefore has to
  // take the handle out again, or the table would keep a session that can do no work.
  const HttpHandle handle = HandleTable::Instance().Insert(session);
  if (!session->Start()) {
    HandleTable::Instance().Remove(handle);
    return FailHandle(kHttpErrorNotEnoughMemory);
  }
  return handle;
}

bool HttpSetStatusCallback(HttpHandle session, HttpStatusCallback callback) {
  auto object = FindAs<Session>(session, ObjectKind::Session);
  if (!object) return false;
  object->SetCallback(callback);
  return true;
}

// Nothing is sent or resolved here: the object only keeps the normalized host and the port for the
// URLs of later requests. Port 0 is refused rather than replaced by a default.
HttpHandle HttpConnect(HttpHandle session, std::string_view host, uint16_t port) {
  auto owner = FindAs<Session>(session, ObjectKind::Session);
  if (!owner) return kNullHttpHandle;
  std::string urlHost;
  if (port == 0 || !NormalizeHost(host, urlHost)) return FailHandle(kHttpErrorInvalidUrl);
  auto connection = std::make_shared<Connection>(owner, std::move(urlHost), port);
  const HttpHandle handle = HandleTable::Instance().Insert(connection);
  owner->AddChild(handle);
  return handle;
}

HttpHandle HttpOpenRequest(HttpHandle connection, std::string_view verb, std::string_view path,
                           uint32_t flags) {
  auto owner = FindAs<Connection>(connection, ObjectKind::Connection);
  if (!owner) return kNullHttpHandle;
  std::string encodedPath;
  if (const uint32_t error = CheckRequestLine(verb, path, encodedPath); error != 0) return FailHandle(error);
  const bool secure = (flags & kHttpFlagSecure) != 0;
  std::string url = secure ? "https://" : "http://";
  url += owner->strHost + ":" + std::to_string(owner->uPort) + encodedPath;
  auto request = std::make_shared<Request>(owner->spSession, std::move(url), std::string(verb), secure,
                                           (flags & kHttpFlagRefresh) != 0);
  const HttpHandle handle = HandleTable::Instance().Insert(request);
  owner->spSession->AddChild(handle);
  return handle;
}

bool HttpSetOption(HttpHandle request, uint32_t option, uint32_t value) {
  auto object = FindAs<Request>(request, ObjectKind::Request);
  if (!object) return false;
  std::lock_guard lock(object->mutex);
  // Options are frozen once the request is sent, because ConfigureEasy copies them into the
  // libcurl handle when the transfer is set up and a later change would have no effect there.
  if (object->bSendCalled) return Fail(kHttpErrorIncorrectHandleState);
  // 0xFFFFFFFF is stored as 0, so HttpQueryOption gives back 0 for it. The security flags below
  // take the raw value, since they are bits and not a time.
  const uint32_t ms = value == 0xFFFFFFFFu ? 0 : value;
  switch (option) {
    case kHttpOptionResolveTimeout:
      object->timeouts.uResolve = ms;
      return true;
    case kHttpOptionConnectTimeout:
      object->timeouts.uConnect = ms;
      return true;
    case kHttpOptionSendTimeout:
      object->timeouts.uSend = ms;
      return true;
    case kHttpOptionReceiveTimeout:
      object->timeouts.uReceive = ms;
      return true;
    case kHttpOptionReceiveResponseTimeout:
      object->timeouts.uReceiveResponse = ms;
      return true;
    case kHttpOptionSecurityFlags:
      object->uSecurityFlags = value;
      return true;
    default:
      return Fail(kHttpErrorInvalidOption);
  }
}

// Unlike setting, querying is allowed at any time, also after the send; the mutex keeps the value
// consistent with a concurrent HttpSetOption.
bool HttpQueryOption(HttpHandle request, uint32_t option, uint32_t &value) {
  auto object = FindAs<Request>(request, ObjectKind::Request);
  if (!object) return false;
  std::lock_guard lock(object->mutex);
  switch (option) {
    case kHttpOptionResolveTimeout:
      value = object->timeouts.uResolve;
      return true;
    case kHttpOptionConnectTimeout:
      value = object->timeouts.uConnect;
      return true;
    case kHttpOptionSendTimeout:
      value = object->timeouts.uSend;
      return true;
    case kHttpOptionReceiveTimeout:
      value = object->timeouts.uReceive;
      return true;
    case kHttpOptionReceiveResponseTimeout:
      value = object->timeouts.uReceiveResponse;
      return true;
    case kHttpOptionSecurityFlags:
      value = object->uSecurityFlags;
      return true;
    default:
      return Fail(kHttpErrorInvalidOption);
  }
}

bool HttpSetCredentials(HttpHandle request, uint32_t target, uint32_t scheme, std::string_view user,
                        std::string_view password) {
  auto object = FindAs<Request>(request, ObjectKind::Request);
  if (!object) return false;
  if (const uint32_t error = CheckCredentials(target, scheme, user, password); error != 0) return Fail(error);
  std::lock_guard lock(object->mutex);
  if (object->bSendCalled) return Fail(kHttpErrorIncorrectHandleState);
  object->bCredentials = true;
  object->strUser.assign(user);
  std::fill(object->strPassword.begin(), object->strPassword.end(), '\0');
  object->strPassword.assign(password);
  return true;
}

bool HttpAddRequestHeaders(HttpHandle request, std::string_view headers, uint32_t) {
  auto object = FindAs<Request>(request, ObjectKind::Request);
  if (!object) return false;
  std::vector<std::string> lines;
  if (!SplitHeaderLines(headers, lines)) return Fail(kHttpErrorInvalidParameter);
  std::lock_guard lock(object->mutex);
  if (object->bSendCalled) return Fail(kHttpErrorIncorrectHandleState);
  // The limit covers the lines of earlier calls together with the new ones: 300 bytes stored and
  // 200 added count as 500. The sum is checked before the first line is moved, so a refused call
  // leaves the stored headers as they were. Lines are appended, never merged with one of the same
  // name.
  size_t total = 0;
  for (const std::string &line : object->vHeaders) total += line.size();
  for (const std::string &line : lines) total += line.size();
  if (total > kMaxAddedHeaderBytes) return Fail(kHttpErrorInvalidParameter);
  for (std::string &line : lines) object->vHeaders.push_back(std::move(line));
  return true;
}

// True means only that the work was queued for the session's worker. The outcome of the transfer
// comes later as a status notice, so the caller must not take the return value for a connection or
// a reply.
bool HttpSendRequest(HttpHandle request, const void *body, size_t bodyLength, uintptr_t context) {
  auto object = FindAs<Request>(request, ObjectKind::Request);
  if (!object) return false;
  if (!StoreSendArguments(*object, body, bodyLength, context)) return false;
  if (!object->spSession->Post(CommandKind::Start, object)) return Fail(kHttpErrorOperationCancelled);
  return true;
}

bool HttpReceiveResponse(HttpHandle request) {
  auto object = FindAs<Request>(request, ObjectKind::Request);
  if (!object) return false;
  Notices due;
  {
    std::lock_guard lock(object->mutex);
    // Allowed once for each request, and only after the send. If the head has already arrived, its
    // notice can be due right here; otherwise the libcurl callbacks collect it when the head is
    // complete.
    if (!object->bSendCalled || object->bReceiveCalled) return Fail(kHttpErrorIncorrectHandleState);
    object->bReceiveCalled = true;
    CollectDueNotices(*object, due);
  }
  // Delivery happens after the lock's scope has ended, so a status callback may call HttpReadData
  // or another function here that takes the same mutex.
  DeliverDue(*object, due);
  return true;
}

// The result of the lookup goes on unchecked, so the helper has to handle a null request. The text
// overload and HttpQueryStatistics work in the same way.
bool HttpQueryHeaders(HttpHandle request, uint32_t infoLevel, uint32_t &number) {
  return QueryHeaderNumber(FindAs<Request>(request, ObjectKind::Request), infoLevel, number);
}

bool HttpQueryHeaders(HttpHandle request, uint32_t infoLevel, std::string &text) {
  return QueryHeaderText(FindAs<Request>(request, ObjectKind::Request), infoLevel, text);
}

// Both ways return true: data that is already queued completes at once, otherwise the read stays
// pending. The number of bytes comes only with the read-complete notice and may be smaller than
// the size asked for. The buffer has to stay valid until that notice or until the handle is
// closed.
bool HttpReadData(HttpHandle request, void *buffer, uint32_t size) {
  auto object = FindAs<Request>(request, ObjectKind::Request);
  if (!object) return false;
  if (buffer == nullptr || size == 0) return Fail(kHttpErrorInvalidParameter);
  Notices due;
  bool unpause = false;
  {
    std::lock_guard lock(object->mutex);
    // Reading starts only after the notice about the headers has gone out, and one read can be
    // pending at a time, as there is a single pReadBuffer to remember it in.
    if (!object->bHeadersNotified || object->bReadPending || object->bClosed) {
      return Fail(kHttpErrorIncorrectHandleState);
    }
    if (!object->queue.Empty()) {
      const size_t count = object->queue.Take(buffer, size);
      Notice notice;
      notice.handle = object->Handle();
      notice.context = object->context;
      notice.status = kHttpStatusReadComplete;
      notice.buffer = buffer;
      notice.length = static_cast<uint32_t>(count);
      due.push_back(notice);
    } else {
      // OnBody looks at these fields under the same mutex and copies the next piece straight into
      // the buffer.
      object->bReadPending = true;
      object->pReadBuffer = buffer;
      object->uReadSize = size;
      object->readPendingSince = Clock::now();
      CollectDueNotices(*object, due);
    }
    // The transfer paused when the queue was full; let it go on once half
    // of it has been read.
    if (object->bPaused && !object->bUnpauseAsked && object->queue.Size() <= kHttpMaxBufferedBodyBytes / 2) {
      // With a limit of 100 bytes, the transfer would resume once 50 or fewer are left. The flag
      // keeps further reads from posting the same command again before the worker has handled the
      // first.
      object->bUnpauseAsked = true;
      unpause = true;
    }
  }
  // Posted and delivered outside the lock, with the command first, so the transfer can already go
  // on while the callback is running.
  if (unpause) object->spSession->Post(CommandKind::Unpause, object);
  DeliverDue(*object, due);
  return true;
}

bool HttpCloseHandle(HttpHandle handle) {
  HandleTable &table = HandleTable::Instance();
  std::shared_ptr<Object> object = table.Find(handle);
  if (!object) return Fail(kHttpErrorInvalidHandle);
  if (object->Kind() == ObjectKind::Session) {
    auto session = std::static_pointer_cast<Session>(object);
    // The worker cannot wait for itself.
    if (session->IsWorkerThread()) return Fail(kHttpErrorInvalidOperation);
    // Two threads may both have found the object, but Remove succeeds for one of them, so the
    // shutdown below runs once.
    if (!table.Remove(handle)) return Fail(kHttpErrorInvalidHandle);
    // Closing a session is synchronous: the call waits for the worker to end. Closing a connection
    // or a request only posts a command and returns.
    session->StopAndJoin();
    return true;
  }
  if (!table.Remove(handle)) return Fail(kHttpErrorInvalidHandle);
  if (object->Kind() == ObjectKind::Request) {
    // From here on nothing is written into a buffer of a pending read,
    // even before the worker has taken the transfer down.
    auto &request = static_cast<Request &>(*object);
    std::lock_guard lock(request.mutex);
    // OnBody tests this flag and copies into the buffer under the same mutex, so once the lock is
    // released no copy can start or still be running, and the caller may free the buffer.
    request.bDetached = true;
  }
  // A reference is enough, because the local shared pointer keeps the closed object, and with it
  // its session, alive to the end of the function.
  const std::shared_ptr<Session> &session = object->Kind() == ObjectKind::Request
                                                ? static_cast<Request &>(*object).spSession
                                                : static_cast<Connection &>(*object).spSession;
  session->RemoveChild(handle);
  if (!session->Post(CommandKind::Close, object)) return Fail(kHttpErrorOperationCancelled);
  return true;
}

// There is no automatic proxy discovery here: a valid session gets an emptied proxy text and the
// auto-proxy error, so callers need another way to choose a proxy.
bool HttpGetProxyForUrl(HttpHandle session, std::string_view, std::string_view, std::string &proxy) {
  if (!FindAs<Session>(session, ObjectKind::Session)) return false;
  proxy.clear();
  return Fail(kHttpErrorAutoProxyServiceError);
}

bool HttpQueryStatistics(HttpHandle request, HttpRequestStatistics &statistics) {
  return QueryStatistics(FindAs<Request>(request, ObjectKind::Request), statistics);
}

bool HttpGetProxyConfigForCurrentUser(HttpProxyConfig &config) {
  auto env = [](const char *name) { return EnvironmentValue(name).value_or(std::string()); };
  // A lower-case variable that is set but empty counts as missing, and the upper-case one is used.
  auto envEither = [&](const char *lower, const char *upper) {
    std::string value = env(lower);
    return value.empty() ? env(upper) : value;
  };
  config = HttpProxyConfig();
  config.strAutoConfigUrl = Settings::GetOr(kSettingHttpProxyAutoconfigUrl, "");
  // Upper-case HTTP_PROXY is left out on purpose: a CGI program receives
  // the client's "Proxy:" header under that name.
  const std::string httpProxy = env("http_proxy");
  const std::string httpsProxy = envEither("https_proxy", "HTTPS_PROXY");
  // http_proxy "a:1" and https_proxy "b:2" give "http=a:1;https=b:2", the list form that PickProxy
  // takes apart again when it is used for a session with a named proxy.
  if (!httpProxy.empty()) config.strProxy = "http=" + httpProxy;
  if (!httpsProxy.empty()) {
    if (!config.strProxy.empty()) config.strProxy += ";";
    config.strProxy += "https=" + httpsProxy;
  }
  config.strProxyBypass = envEither("no_proxy", "NO_PROXY");
  return true;
}

}  // namespace platform
