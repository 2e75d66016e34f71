// One HTTP request of VHttp as a state machine over the asynchronous
// transport: open the handles, send, wait for the response head, read the
// body in 8192-byte pieces, close. The transport's status callback signals
// the request's events; the calling thread waits on them with the request's
// one deadline and the caller's stop event. Also the handle map that finds
// a request's context for notifications that carry none.
#include <v2coms/vhttp.h>

#include "vhttp_internal.h"

#include <v2coms/ipaddress.h>
#include <v2util/vimorexception.h>

#include <platform/http_transport.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

std::map<uintptr_t, std::shared_ptr<WINHTTP_REQUEST_CONTEXT>> VHttp::m_smapHandleToContextMap;
CriticalResource VHttp::m_scVHttpHandleMapResource(u"VHttpHandleMap");

namespace {

constexpr char16_t kUserAgent[] = u"Vimor Download Manager";
constexpr char16_t kRequestFunction[] = u"VHttp::InternalHttpRequest";

std::string Utf8(const CVString &text) {
  return text.GetAsMultiByte(kCodePageUtf8);
}

platform::Event *AsEvent(void *handle) {
  return static_cast<platform::Event *>(handle);
}

// GetTickCount: milliseconds of the steady clock in 32 bits; never 0,
// which stands for "no request running".
uint32_t TickCount() {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now().time_since_epoch());
  const auto tick = static_cast<uint32_t>(ms.count());
  return tick == 0 ? 1 : tick;
}

}  // namespace

// The states of one request.
enum class RequestState { Opening, Sending, AwaitingHeaders, ReadingBody, Finished };

// Runs one request for its VHttp. Every exit goes through the destructor,
// which closes the handles (request, connection, session) and so the
// context's events.
class VHttpRequestMachine {
 public:
  struct Arguments {
    const CVString &host;
    const std::string &path;  // re-encoded, UTF-8
    const char16_t *verb;
    const CVString *headers;
    const ByteBuffer *body;
    VHttpResponseSink &sink;
    bool noProxy;
    const WCHAR *user;
    const WCHAR *password;
    HTTP_DOWNLOAD_PROTOCOLS protocol;
    bool bypass;
  };

  VHttpRequestMachine(VHttp &owner, const Arguments &arguments)
      : m_owner(owner), m_args(arguments), m_spContext(std::make_shared<WINHTTP_REQUEST_CONTEXT>()) {}
  ~VHttpRequestMachine() { CleanUp(); }
  VHttpRequestMachine(const VHttpRequestMachine &) = delete;
  VHttpRequestMachine &operator=(const VHttpRequestMachine &) = delete;

  HTTP_REQ_STATUS Run();

 private:
  RequestState OnOpening();
  RequestState OnSending();
  RequestState OnAwaitingHeaders();
  RequestState OnReadingBody();
  RequestState Finish(HTTP_REQ_STATUS result) {
    m_eResult = result;
    return RequestState::Finished;
  }
  // Ends the request as failed for error (a WinHTTP number).
  RequestState Fail(uint32_t error) {
    m_owner.m_dwLastError = error;
    return Finish(HTTP_REQ_FAILED);
  }
  // Ends it after a phase that did not complete: the error the transport
  // reported, else the stop, the request's time limit or the connection
  // that closed under it.
  RequestState FailPhase() {
    uint32_t error = m_spContext->uErrorCode.load();
    // A refused certificate is told as SECURE_FAILURE (its flags in the
    // error code, e.g. 0x8 for an unknown CA) and then as the failed call's
    // REQUEST_ERROR; a wait woken by the first must not report the flags as
    // an error number.
    if (m_spContext->uSecureFailureFlags.load() != 0) error = platform::kHttpErrorSecureFailure;
    if (error == 0) {
      error = StopSignalled()                                        ? platform::kHttpErrorOperationCancelled
              : m_owner.CalculateMaximumTimeToBlockOnWaitCall() == 0 ? platform::kHttpErrorTimeout
                                                                     : platform::kHttpErrorConnectionError;
    }
    return Fail(error);
  }
  // Why the sink refused; 12004 (internal) when it did not say.
  uint32_t SinkError() const {
    const uint32_t error = m_args.sink.GetErrorCode();
    return error != 0 ? error : platform::kHttpErrorInternal;
  }
  void SetState(RequestState next);
  // Throws ExceptionHTTP; the request's error is the given one, or else the
  // transport's error of the call that failed.
  [[noreturn]] void Throw(int line, uint32_t error = 0) const;
  void PreparePhase(RequestEvent &event, bool connectionClosedIsError);
  bool StopSignalled() const { return m_owner.m_hStopEvent && AsEvent(m_owner.m_hStopEvent)->Wait(0); }
  bool Wait(RequestEvent &wanted) { return m_owner.BlockOnEvent(&wanted, &m_spContext->shutdownOrError); }
  void OpenSession();
  void SetTimeouts();
  void ReportProgress();
  bool BeginBody();
  // Ends the sink's body once; complete only after the end of the data.
  bool EndBody(bool complete);
  void CleanUp();

  VHttp &m_owner;
  const Arguments m_args;
  std::shared_ptr<WINHTTP_REQUEST_CONTEXT> m_spContext;
  uintptr_t m_hSession = platform::kNullHttpHandle;
  uintptr_t m_hConnect = platform::kNullHttpHandle;
  uintptr_t m_hRequest = platform::kNullHttpHandle;
  std::string m_strAutoConfigUrl;
  RequestState m_eState = RequestState::Opening;
  HTTP_REQ_STATUS m_eResult = HTTP_REQ_FAILED;
  bool m_bCleanedUp = false;
  // The sink's body: begun and not yet ended; the block read into when
  // the sink gives no room of its own.
  bool m_bBodyOpen = false;
  std::vector<uint8_t> m_vBlock;
};

HTTP_REQ_STATUS VHttpRequestMachine::Run() {
  m_owner.m_dwLastError = 0;
  try {
    if (!m_spContext->EventsValid()) Throw(__LINE__, platform::kHttpErrorInternal);
    while (m_eState != RequestState::Finished) {
      RequestState next = RequestState::Finished;
      switch (m_eState) {
        case RequestState::Opening:
          next = OnOpening();
          break;
        case RequestState::Sending:
          next = OnSending();
          break;
        case RequestState::AwaitingHeaders:
          next = OnAwaitingHeaders();
          break;
        case RequestState::ReadingBody:
          next = OnReadingBody();
          break;
        case RequestState::Finished:
          break;
      }
      SetState(next);
    }
  } catch (const ExceptionHTTP &) {
    m_eResult = HTTP_REQ_FAILED;
  } catch (const std::exception &e) {
    // Out of memory and the like: the request fails like any other.
    VimorException::DisplayExceptionMessage(e, u"The HTTP request failed.", __FILE__, __LINE__,
                                            kRequestFunction);
    m_owner.m_dwLastError = platform::kHttpErrorInternal;
    m_eResult = HTTP_REQ_FAILED;
  }
  CleanUp();
  return m_eResult;
}

void VHttpRequestMachine::SetState(RequestState next) {
  static constexpr const char16_t *kNames[] = {u"Opening", u"Sending", u"AwaitingHeaders", u"ReadingBody",
                                               u"Finished"};
  if (next == m_eState) return;
  if (VimorException::IsExceptionDebugEnabled()) {
    const CVString transition =
        CVString::Formatted(u"%s -> %s", kNames[static_cast<int>(m_eState)], kNames[static_cast<int>(next)]);
    VimorException::AllowForExceptionDebug(u"VHttp", u"request state %s", transition);
  }
  m_eState = next;
}

void VHttpRequestMachine::Throw(int line, uint32_t error) const {
  if (error == 0) error = platform::HttpGetLastError();
  m_owner.m_dwLastError = error != 0 ? error : platform::kHttpErrorInternal;
  ExceptionHTTP exception = GetExceptionHTTP(CVString(), __FILE__, line, kRequestFunction);
  VimorException::AllowForExceptionDebug(u"ExceptionHTTP", u"*Throwing* ExceptionHTTP: %s", exception);
  throw exception;
}

void VHttpRequestMachine::PreparePhase(RequestEvent &event, bool connectionClosedIsError) {
  event.Reset();
  m_spContext->shutdownOrError.Reset();
  m_spContext->uErrorCode.store(0);
  m_spContext->bConnectionClosedIsError.store(connectionClosedIsError ? 1 : 0);
}

// The session with the user's proxy settings (or none), registered in the
// handle map with the callback installed.
void VHttpRequestMachine::OpenSession() {
  platform::HttpAccessType access = platform::HttpAccessType::NoProxy;
  std::string proxy;
  std::string bypass;
  if (!m_args.noProxy) {
    platform::HttpProxyConfig config;
    access = platform::HttpAccessType::DefaultProxy;
    if (platform::HttpGetProxyConfigForCurrentUser(config)) {
      if (!config.strAutoConfigUrl.empty()) {
        m_strAutoConfigUrl = config.strAutoConfigUrl;
      } else if (!config.strProxy.empty()) {
        access = platform::HttpAccessType::NamedProxy;
        proxy = config.strProxy;
      }
      if (m_args.bypass) bypass = config.strProxyBypass;
    }
  }
  m_hSession = platform::HttpOpen(Utf8(kUserAgent), access, proxy, bypass, platform::kHttpFlagAsync);
  if (m_hSession == platform::kNullHttpHandle) Throw(__LINE__);
  VHttp::AddHandleToMap(m_hSession, m_spContext);
  if (!platform::HttpSetStatusCallback(m_hSession, &VHttp::Asynch_Http_Callback)) Throw(__LINE__);
}

// Each of the five time-outs only while the one before was accepted.
void VHttpRequestMachine::SetTimeouts() {
  static constexpr uint32_t kOptions[] = {
      platform::kHttpOptionConnectTimeout, platform::kHttpOptionReceiveResponseTimeout,
      platform::kHttpOptionReceiveTimeout, platform::kHttpOptionResolveTimeout,
      platform::kHttpOptionSendTimeout};
  for (uint32_t option : kOptions) {
    if (!platform::HttpSetOption(m_hRequest, option, VHttp::kPhaseTimeoutMs)) break;
  }
}

RequestState VHttpRequestMachine::OnOpening() {
  OpenSession();

  // The connection: hosts that can never be valid fail here, before any
  // name is looked up; an IPv6 literal goes in brackets.
  if (!platform::IsValidHttpHost(Utf8(m_args.host))) Throw(__LINE__, platform::kHttpErrorInvalidUrl);
  CVString host = m_args.host;
  CIPAddress::WrapIPv6URLIfNeeded(&host);
  const bool secure = m_args.protocol == PROTOCOL_HTTPS;
  const uint16_t port = m_owner.m_uServerPort != 0 ? m_owner.m_uServerPort : secure ? 443 : 80;
  m_hConnect = platform::HttpConnect(m_hSession, Utf8(host), port);
  if (m_hConnect == platform::kNullHttpHandle) Throw(__LINE__);
  VHttp::AddHandleToMap(m_hConnect, m_spContext);

  const uint32_t flags = platform::kHttpFlagRefresh | (secure ? platform::kHttpFlagSecure : 0);
  m_hRequest = platform::HttpOpenRequest(m_hConnect, Utf8(m_args.verb), m_args.path, flags);
  if (m_hRequest == platform::kNullHttpHandle) Throw(__LINE__);
  VHttp::AddHandleToMap(m_hRequest, m_spContext);

  SetTimeouts();
  if (secure && m_owner.m_bAcceptUnverifiedCertificates) {
    uint32_t securityFlags = 0;
    if (!platform::HttpQueryOption(m_hRequest, platform::kHttpOptionSecurityFlags, securityFlags))
      Throw(__LINE__);
    securityFlags |= platform::kHttpSecurityIgnoreUnknownCa | platform::kHttpSecurityIgnoreCertCnInvalid |
                     platform::kHttpSecurityIgnoreCertDateInvalid;
    if (!platform::HttpSetOption(m_hRequest, platform::kHttpOptionSecurityFlags, securityFlags))
      Throw(__LINE__);
  }
  if (m_args.user && m_args.password &&
      !platform::HttpSetCredentials(m_hRequest, platform::kHttpAuthTargetServer,
                                    platform::kHttpAuthSchemeBasic, Utf8(v2util::AsUtf16(m_args.user)),
                                    Utf8(v2util::AsUtf16(m_args.password)))) {
    Throw(__LINE__);
  }
  return RequestState::Sending;
}

RequestState VHttpRequestMachine::OnSending() {
  WINHTTP_REQUEST_CONTEXT &context = *m_spContext;
  PreparePhase(context.sendComplete, true);

  // A proxy from the auto-configuration script, when the transport can
  // run one; otherwise the request goes on with the session's settings.
  if (!m_strAutoConfigUrl.empty()) {
    const std::string host = Utf8(m_args.host);
    std::string url = m_args.protocol == PROTOCOL_HTTPS ? "https://" : "http://";
    url += host;
    if (host.empty() || (host.back() != '/' && host.back() != '\\')) url += "/";
    url += m_args.path;
    std::string proxy;
    platform::HttpGetProxyForUrl(m_hSession, url, m_strAutoConfigUrl, proxy);
  }

  if (m_args.headers && !m_args.headers->IsEmpty() &&
      !platform::HttpAddRequestHeaders(m_hRequest, Utf8(*m_args.headers),
                                       platform::kHttpAddRequestHeaderAdd)) {
    Throw(__LINE__);
  }
  const uint8_t *body = m_args.body ? m_args.body->getLpbyte() : nullptr;
  const size_t bodyLength = m_args.body ? m_args.body->getDword() : 0;
  if (!platform::HttpSendRequest(m_hRequest, body, bodyLength,
                                 reinterpret_cast<uintptr_t>(m_spContext.get()))) {
    Throw(__LINE__);
  }
  if (!Wait(context.sendComplete) || context.uErrorCode.load() != 0) return FailPhase();
  return RequestState::AwaitingHeaders;
}

RequestState VHttpRequestMachine::OnAwaitingHeaders() {
  WINHTTP_REQUEST_CONTEXT &context = *m_spContext;
  PreparePhase(context.headersAvailable, true);
  if (!platform::HttpReceiveResponse(m_hRequest)) Throw(__LINE__);
  if (!Wait(context.headersAvailable) || context.uErrorCode.load() != 0) return FailPhase();

  m_owner.m_dwStatusCode = 200;
  uint32_t status = 0;
  if (platform::HttpQueryHeaders(m_hRequest, platform::kHttpQueryStatusCode | platform::kHttpQueryFlagNumber,
                                 status)) {
    m_owner.m_dwStatusCode = status;
    m_owner.m_bResponseReceived = true;
    if (m_owner.m_hProgressWnd) {
      // A response without Content-Length must not inherit the last one's.
      m_owner.m_dwContentLength = 0;
      uint32_t length = 0;
      if (platform::HttpQueryHeaders(
              m_hRequest, platform::kHttpQueryContentLength | platform::kHttpQueryFlagNumber, length)) {
        m_owner.m_dwContentLength = length;
      }
    }
  }
  if (m_owner.m_dwStatusCode != 200 && !m_owner.m_bIgnoreHTTPErrors) {
    return Finish(m_owner.m_dwStatusCode == 401 ? HTTP_REQ_UNAUTHORIZED : HTTP_REQ_FAILED);
  }
  context.uBytesRead.store(0);
  context.bEndOfData.store(0);
  m_owner.m_nLastProgressPercent = 0;
  if (!BeginBody()) return Fail(SinkError());
  return RequestState::ReadingBody;
}

// One read of the body loop, of at most the sink's block size (8192 bytes
// for a ByteBuffer). A sink with room of its own has the transport write
// each piece straight into it, so the body is copied once on this side;
// other sinks get the piece from the request's own block.
RequestState VHttpRequestMachine::OnReadingBody() {
  WINHTTP_REQUEST_CONTEXT &context = *m_spContext;
  VHttpResponseSink &sink = m_args.sink;
  if (StopSignalled()) return Fail(platform::kHttpErrorOperationCancelled);
  PreparePhase(context.readComplete, false);
  const uint32_t wanted = std::clamp(sink.BlockBytes(), 1u, VHttpResponseSink::kMaxBlockBytes);
  uint8_t *block = nullptr;
  uint32_t room = 0;
  if (!sink.PrepareBlock(wanted, block, room)) return Fail(SinkError());
  const bool ownRoom = block != nullptr;
  if (!ownRoom) {
    if (m_vBlock.size() < wanted) m_vBlock.resize(wanted);
    block = m_vBlock.data();
    room = wanted;
  }
  const uint32_t piece = std::min(room, wanted);
  if (piece == 0) return Fail(platform::kHttpErrorInternal);
  if (!platform::HttpReadData(m_hRequest, block, piece)) Throw(__LINE__);
  if (!Wait(context.readComplete)) return FailPhase();
  const uint32_t count = std::min(context.uBytesRead.exchange(0), piece);
  const bool taken = ownRoom ? sink.CommitBlock(count) : (count == 0 || sink.Write(block, count));
  if (!taken) return Fail(SinkError());
  if (count > 0) ReportProgress();
  if (context.uErrorCode.load() != 0) return FailPhase();
  if (context.bEndOfData.load() != 0) {
    if (!EndBody(true)) return Fail(SinkError());
    return Finish(HTTP_REQ_OK);
  }
  return RequestState::ReadingBody;
}

// The sink hears of the body once its status is known to be read; the
// announced length is the server's word, which the sink may use to grow
// once (within its own cap).
bool VHttpRequestMachine::BeginBody() {
  uint64_t announced = VHttpResponseSink::kUnknownLength;
  uint32_t length = 0;
  if (platform::HttpQueryHeaders(
          m_hRequest, platform::kHttpQueryContentLength | platform::kHttpQueryFlagNumber, length)) {
    announced = length;
  }
  m_bBodyOpen = true;
  return m_args.sink.BeginBody(m_owner.m_dwStatusCode, announced);
}

bool VHttpRequestMachine::EndBody(bool complete) {
  if (!m_bBodyOpen) return true;
  m_bBodyOpen = false;
  return m_args.sink.EndBody(complete);
}

void VHttpRequestMachine::ReportProgress() {
  if (!m_owner.m_hProgressWnd || m_owner.m_dwContentLength == 0) return;
  const auto percent = static_cast<int32_t>(static_cast<float>(m_args.sink.Size()) /
                                            static_cast<float>(m_owner.m_dwContentLength) * 100.0f);
  if (percent <= m_owner.m_nLastProgressPercent) return;
  m_owner.m_nLastProgressPercent = percent;
  m_owner.m_hProgressWnd->OnDownloadProgress(percent);
}

void VHttpRequestMachine::CleanUp() {
  if (m_bCleanedUp) return;
  m_bCleanedUp = true;
  WINHTTP_REQUEST_CONTEXT &context = *m_spContext;
  // The request first: once it is closed the transport writes no more into
  // room the sink gave, and the sink may let go of it.
  VHttp::CloseInternetHandleSafely(m_hRequest, context, VHttp::kCloseHandleTimeoutMs, u"request");
  EndBody(false);
  VHttp::CloseInternetHandleSafely(m_hConnect, context, VHttp::kCloseHandleTimeoutMs, u"connection");
  VHttp::CloseInternetHandleSafely(m_hSession, context, VHttp::kCloseHandleTimeoutMs, u"session");
  m_hRequest = m_hConnect = m_hSession = platform::kNullHttpHandle;
}

HTTP_REQ_STATUS VHttp::InternalHttpRequest(const CVString &host, const CVString &path, const char16_t *verb,
                                           const CVString *headers, const ByteBuffer *body,
                                           VHttpResponseSink &response, bool noProxy, const WCHAR *user,
                                           const WCHAR *password, HTTP_DOWNLOAD_PROTOCOLS protocol,
                                           bool bypass) {
  // A stop that has already come ends the request before anything opens.
  m_dwLastError = 0;
  m_bResponseReceived = false;
  if (m_hStopEvent && AsEvent(m_hStopEvent)->Wait(0)) {
    m_dwLastError = platform::kHttpErrorOperationCancelled;
    return HTTP_REQ_FAILED;
  }
  // A remembered protocol other than the two defined ones has no port:
  // that attempt fails without a request, and the loop tries both.
  if (protocol != PROTOCOL_HTTP && protocol != PROTOCOL_HTTPS) {
    m_dwLastError = platform::kHttpErrorInvalidUrl;
    return HTTP_REQ_FAILED;
  }

  // The request path, re-encoded (a failure leaves the caller's).
  CVString requestPath = path;
  EncodeUrlPathAndExtraInfo(host, protocol, requestPath);
  const std::string encodedPath = Utf8(requestPath);
  m_dwRequestStartTick = TickCount();

  try {
    VHttpRequestMachine machine(
        *this, VHttpRequestMachine::Arguments{host, encodedPath, verb, headers, body, response, noProxy, user,
                                              password, protocol, bypass});
    return machine.Run();
  } catch (const std::exception &e) {
    VimorException::DisplayExceptionMessage(e, u"The HTTP request failed.", __FILE__, __LINE__,
                                            kRequestFunction);
    m_dwLastError = platform::kHttpErrorInternal;
    return HTTP_REQ_FAILED;
  }
}

bool RequestEvent::Wait(uint32_t timeoutMs) {
  if (TryTake()) return true;
  BeginWait();
  const auto start = std::chrono::steady_clock::now();
  bool taken = false;
  for (;;) {
    if ((taken = TryTake())) break;
    uint32_t left = timeoutMs;
    if (timeoutMs != platform::Event::kInfinite) {
      const auto spent =
          std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
      if (spent.count() >= timeoutMs) break;
      left = timeoutMs - static_cast<uint32_t>(spent.count());
    }
    if (!m_event.Wait(left)) {
      taken = TryTake();
      break;
    }
  }
  EndWait();
  return taken;
}

// The events are tried in the order wanted, stop, shutdown-or-error, as
// WaitForMultipleObjects reports the lowest signalled one; a signal that is
// already there costs no system call.
bool VHttp::BlockOnEvent(void *wantedEvent, void *shutdownEvent) const {
  RequestEvent &wanted = *static_cast<RequestEvent *>(wantedEvent);
  RequestEvent *shutdown = static_cast<RequestEvent *>(shutdownEvent);
  platform::Event *stop = AsEvent(m_hStopEvent);
  if (wanted.TryTake()) return true;
  wanted.BeginWait();
  if (shutdown) shutdown->BeginWait();
  bool result = false;
  for (;;) {
    if (wanted.TryTake()) {
      result = true;
      break;
    }
    if (shutdown && shutdown->TryTake()) break;
    platform::Event *events[3];
    size_t count = 0;
    events[count++] = &wanted.Fd();
    const size_t stopIndex = stop ? count : SIZE_MAX;
    if (stop) events[count++] = stop;
    if (shutdown) events[count++] = &shutdown->Fd();
    const int index = platform::WaitForAnyEvent(std::span<platform::Event *const>(events, count),
                                                CalculateMaximumTimeToBlockOnWaitCall());
    // A time-out or the stop ends the wait; an eventfd wake-up only says
    // to look at the signals again.
    if (index < 0 || static_cast<size_t>(index) == stopIndex) break;
  }
  wanted.EndWait();
  if (shutdown) shutdown->EndWait();
  return result;
}

uint32_t VHttp::CalculateMaximumTimeToBlockOnWaitCall() const {
  if (m_dwTimeoutMs == kInfinite || m_dwRequestStartTick == 0) return kInfinite;
  // Tick arithmetic in 32 bits, so a wrap of the counter changes nothing.
  const uint32_t elapsed = TickCount() - m_dwRequestStartTick;
  return elapsed >= m_dwTimeoutMs ? 0 : m_dwTimeoutMs - elapsed;
}

void VHttp::Asynch_Http_Callback(uintptr_t handle, uintptr_t context, uint32_t status, void *info,
                                 uint32_t infoLength) {
  // The map holds a share of the context, so a notification can never
  // reach a request that has already been cleaned up: it finds nothing.
  std::shared_ptr<WINHTTP_REQUEST_CONTEXT> found;
  {
    V2UTIL_OWN_RESOURCE(m_scVHttpHandleMapResource);
    const auto it = m_smapHandleToContextMap.find(handle);
    if (it != m_smapHandleToContextMap.end()) found = it->second;
  }
  if (!found || (context != 0 && context != reinterpret_cast<uintptr_t>(found.get()))) return;
  WINHTTP_REQUEST_CONTEXT &request = *found;
  switch (status) {
    case platform::kHttpStatusConnectionClosed:
      if (request.bConnectionClosedIsError.load() != 0) request.shutdownOrError.Set();
      break;
    case platform::kHttpStatusHandleClosing:
      request.handleClosing.Set();
      break;
    case platform::kHttpStatusSecureFailure: {
      const uint32_t flags =
          info && infoLength >= sizeof(uint32_t) ? *static_cast<const uint32_t *>(info) : 1;
      request.uSecureFailureFlags.store(flags != 0 ? flags : 1);
      request.uErrorCode.store(flags);
      request.shutdownOrError.Set();
      break;
    }
    case platform::kHttpStatusHeadersAvailable:
      request.headersAvailable.Set();
      break;
    case platform::kHttpStatusReadComplete:
      request.uBytesRead.store(infoLength);
      if (infoLength == 0) request.bEndOfData.store(1);
      request.readComplete.Set();
      break;
    case platform::kHttpStatusWriteComplete:
      request.writeComplete.Set();
      break;
    case platform::kHttpStatusRequestError: {
      platform::HttpAsyncResult result;
      if (info && infoLength >= sizeof result) std::memcpy(&result, info, sizeof result);
      request.uErrorCode.store(result.error != 0 ? result.error : platform::kHttpErrorInternal);
      switch (result.apiCall) {
        case platform::kHttpApiReceiveResponse:
          request.headersAvailable.Set();
          break;
        case platform::kHttpApiReadData:
          request.readComplete.Set();
          break;
        case platform::kHttpApiWriteData:
          request.writeComplete.Set();
          break;
        case platform::kHttpApiSendRequest:
          request.sendComplete.Set();
          break;
        default:
          request.shutdownOrError.Set();
          break;
      }
      break;
    }
    case platform::kHttpStatusSendRequestComplete:
      request.sendComplete.Set();
      break;
    default:
      break;
  }
}

void VHttp::CloseInternetHandleSafely(uintptr_t handle, WINHTTP_REQUEST_CONTEXT &context, uint32_t limitMs,
                                      const char16_t *) {
  if (handle == platform::kNullHttpHandle) return;
  context.handleClosing.Reset();
  context.shutdownOrError.Reset();
  context.uErrorCode.store(0);
  context.bConnectionClosedIsError.store(1);
  if (platform::HttpCloseHandle(handle)) context.handleClosing.Wait(limitMs);
  context.shutdownOrError.Wait(0);
  RemoveHandleFromMap(handle);
}

void VHttp::AddHandleToMap(uintptr_t handle, const std::shared_ptr<WINHTTP_REQUEST_CONTEXT> &context) {
  if (handle == platform::kNullHttpHandle) return;
  V2UTIL_OWN_RESOURCE(m_scVHttpHandleMapResource);
  m_smapHandleToContextMap.emplace(handle, context);
}

void VHttp::RemoveHandleFromMap(uintptr_t handle) {
  V2UTIL_OWN_RESOURCE(m_scVHttpHandleMapResource);
  m_smapHandleToContextMap.erase(handle);
}
