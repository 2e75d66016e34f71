// The session's worker thread: one libcurl multi handle driven by
// curl_multi_poll, woken by curl_multi_wakeup when a caller hands it work
// (start, unpause, close, stop); the per-phase time-outs; and the rules
// that turn a request's state into the notifications that are due.
#include "http_transport_internal.h"

namespace platform::http_detail {

namespace {

// The longest the worker sleeps without looking at its time-outs.
constexpr int kMaxWaitMs = 1000;

// Copies the handle and context into the notice, so it can be delivered later without the
// request's mutex.
Notice MakeNotice(const Request &request, uint32_t status) {
  Notice notice;
  notice.handle = request.Handle();
  notice.context = request.context;
  notice.status = status;
  return notice;
}

Notice MakeError(const Request &request, uintptr_t apiCall, uint32_t error) {
  Notice notice = MakeNotice(request, kHttpStatusRequestError);
  notice.result.apiCall = apiCall;
  notice.result.error = error;
  return notice;
}

// A time-out of 0 means no limit, so it yields no deadline instead of one that has already passed.
std::optional<Clock::time_point> After(Clock::time_point start, uint32_t ms) {
  if (ms == 0) return std::nullopt;
  return start + std::chrono::milliseconds(ms);
}

// When the phase the request is in runs out of time; none when the phase
// has no time-out of ours (libcurl bounds resolving and connecting).
// Caller holds request.mutex.
std::optional<Clock::time_point> PhaseDeadline(const Request &request) {
  if (request.bFinished || !request.bConnected) return std::nullopt;
  if (!request.bSent) return After(request.connectedTime, request.timeouts.uSend);
  if (!request.bHeadersFinal) {
    // The later of the two times counts, so data that arrives extends the wait. With the request
    // sent at 10 s, data at 40 s and a limit of 90 s, the deadline is 130 s.
    return After(std::max(request.sentTime, request.lastDataTime), request.timeouts.uReceiveResponse);
  }
  // The receive clock runs only while a caller waits on an empty queue. A caller that is slow to
  // ask for more data never times out here.
  if (request.bReadPending && request.queue.Empty()) {
    return After(std::max(request.readPendingSince, request.lastDataTime), request.timeouts.uReceive);
  }
  return std::nullopt;
}

}  // namespace

// Safe to call after every state change, because each notice has a flag that is set or cleared as
// the notice is queued, so a second call adds nothing. The order is fixed: cause of failure, send,
// headers, read.
void CollectDueNotices(Request &request, Notices &out) {
  if (request.bClosed) return;
  const bool failed = request.bFinished && request.uError != 0;
  // What broke the transfer is told first, once.
  if (failed && !request.bEndNoticesSent) {
    request.bEndNoticesSent = true;
    if (request.uError == kHttpErrorSecureFailure) {
      Notice notice = MakeNotice(request, kHttpStatusSecureFailure);
      notice.flags = request.uSecureFlags;
      out.push_back(notice);
    }
    if (request.bConnectionLost) out.push_back(MakeNotice(request, kHttpStatusConnectionClosed));
  }
  if (request.bSendCalled && !request.bSendNotified) {
    // Final headers or a normal end also prove that the request went out, even if bSent was never
    // set. The send is therefore reported complete before the headers, also when the transfer
    // failed later.
    if (request.bSent || request.bHeadersFinal || (request.bFinished && !failed)) {
      request.bSendNotified = true;
      out.push_back(MakeNotice(request, kHttpStatusSendRequestComplete));
    } else if (failed) {
      request.bSendNotified = true;
      out.push_back(MakeError(request, kHttpApiSendRequest, request.uError));
    }
  }
  if (request.bReceiveCalled && !request.bHeadersNotified) {
    if (request.bHeadersFinal) {
      request.bHeadersNotified = true;
      out.push_back(MakeNotice(request, kHttpStatusHeadersAvailable));
    } else if (request.bFinished) {
      request.bHeadersNotified = true;
      out.push_back(MakeError(request, kHttpApiReceiveResponse,
                              failed ? request.uError : kHttpErrorInvalidServerResponse));
    }
  }
  // Bytes still in the queue hold back the end of the transfer, so a failure or the end of the
  // body is reported only after they are read. A completion with length 0 marks a normal end.
  if (request.bReadPending && request.queue.Empty() && request.bFinished) {
    request.bReadPending = false;
    if (failed) {
      out.push_back(MakeError(request, kHttpApiReadData, request.uError));
    } else {
      Notice notice = MakeNotice(request, kHttpStatusReadComplete);
      notice.buffer = request.pReadBuffer;
      notice.length = 0;
      out.push_back(notice);
    }
  }
}

Session::Session(std::string userAgent, HttpAccessType access, std::string proxy, std::string bypass)
    : Object(ObjectKind::Session),
      strUserAgent(std::move(userAgent)),
      eAccess(access),
      strProxy(std::move(proxy)),
      strBypass(std::move(bypass)) {}

// The last reference may be dropped on the worker itself. A thread cannot join itself, and
// destroying a joinable std::thread ends the process, so the worker is detached in that case.
Session::~Session() {
  if (m_worker.joinable()) {
    if (IsWorkerThread()) {
      m_worker.detach();
    } else {
      StopAndJoin();
    }
  }
}

bool Session::Start() {
  // The multi handle must exist before the thread does, since Run uses it at once.
  m_hMulti.Reset(Curl().multi_init());
  if (!m_hMulti.Get()) return false;
  try {
    m_worker = std::thread([this] { Run(); });
  } catch (const std::system_error &) {
    return false;
  }
  m_workerId.store(m_worker.get_id());
  return true;
}

bool Session::Post(CommandKind kind, std::shared_ptr<Object> object) {
  {
    std::lock_guard lock(m_mutex);
    if (m_bStopping) return false;
    m_vCommands.push_back(Command{kind, std::move(object)});
  }
  // libcurl allows this call from any thread and remembers a wakeup that comes while no poll is
  // running, so the next multi_poll returns at once and the command does not wait out the sleep.
  Curl().multi_wakeup(m_hMulti.Get());
  return true;
}

// Stopping goes through m_bStopping rather than a queued command. Post refuses new work from then
// on, while commands already queued are still executed before the worker closes everything.
void Session::StopAndJoin() {
  {
    std::lock_guard lock(m_mutex);
    m_bStopping = true;
  }
  if (m_hMulti.Get()) Curl().multi_wakeup(m_hMulti.Get());
  if (m_worker.joinable()) m_worker.join();
}

void Session::AddChild(HttpHandle handle) {
  std::lock_guard lock(m_mutex);
  m_vChildren.push_back(handle);
}

void Session::RemoveChild(HttpHandle handle) {
  std::lock_guard lock(m_mutex);
  std::erase(m_vChildren, handle);
}

// The info pointers refer into the notices, so they hold only for the duration of the callback.
// Without a callback the notices are dropped.
void Session::Deliver(Notices &notices) const {
  const HttpStatusCallback callback = m_callback.load();
  if (!callback) return;
  for (Notice &notice : notices) {
    void *info = nullptr;
    uint32_t length = 0;
    switch (notice.status) {
      case kHttpStatusReadComplete:
        info = notice.buffer;
        length = notice.length;
        break;
      case kHttpStatusRequestError:
        info = &notice.result;
        length = sizeof notice.result;
        break;
      case kHttpStatusSecureFailure:
        info = &notice.flags;
        length = sizeof notice.flags;
        break;
      default:
        break;
    }
    callback(notice.handle, notice.context, notice.status, info, length);
  }
}

void Session::Run() {
  for (;;) {
    std::vector<Command> commands;
    bool stopping;
    {
      // Commands and the stop flag are taken under one lock. Since Post checks the flag under the
      // same lock, every command it accepted is in this batch or an earlier one when stopping is
      // seen.
      std::lock_guard lock(m_mutex);
      commands.swap(m_vCommands);
      stopping = m_bStopping;
    }
    for (const Command &command : commands) Execute(command);
    if (stopping) {
      CloseEverything();
      Notices due;
      // Moving the notices to a local vector leaves vOutbox empty while the callbacks run. No
      // session or request mutex is held here, so a callback may call Post.
      due.swap(vOutbox);
      Deliver(due);
      return;
    }
    int running = 0;
    Curl().multi_perform(m_hMulti.Get(), &running);
    // Read the finished transfers first: removing a handle invalidates
    // its message.
    std::vector<std::pair<Request *, CURLcode>> finished;
    int left = 0;
    while (CURLMsg *message = Curl().multi_info_read(m_hMulti.Get(), &left)) {
      if (message->msg != CURLMSG_DONE) continue;
      char *owner = nullptr;
      // The private pointer is the owning Request. It stays valid until FinishTransfer because
      // m_vActive holds a reference to each running request.
      Curl().easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &owner);
      if (owner) finished.emplace_back(reinterpret_cast<Request *>(owner), message->data.result);
    }
    for (const auto &[request, code] : finished) FinishTransfer(*request, code);
    // Runs after the finished transfers are handled, so one that completed in this round is not
    // reported as timed out.
    CheckPhaseTimeouts();
    Notices due;
    due.swap(vOutbox);
    Deliver(due);
    Curl().multi_poll(m_hMulti.Get(), nullptr, 0, NextWaitMs(), nullptr);
  }
}

void Session::Execute(const Command &command) {
  switch (command.eKind) {
    case CommandKind::Start:
      StartTransfer(std::static_pointer_cast<Request>(command.spObject));
      break;
    case CommandKind::Unpause: {
      auto request = std::static_pointer_cast<Request>(command.spObject);
      // The transfer may have ended or been closed while this command was queued, and the easy
      // handle may then be gone.
      if (!request->bInMulti) break;
      {
        // The flags are cleared and the mutex released before easy_pause, which can run the body
        // callback on this thread. A pause recorded during that call is then not overwritten.
        std::lock_guard lock(request->mutex);
        request->bPaused = false;
        request->bUnpauseAsked = false;
      }
      // May call the body callback at once with the held piece.
      Curl().easy_pause(request->hEasy.Get(), CURLPAUSE_CONT);
      break;
    }
    case CommandKind::Close:
      if (command.spObject->Kind() == ObjectKind::Request) {
        CloseRequest(std::static_pointer_cast<Request>(command.spObject));
      } else {
        Notice notice;
        notice.handle = command.spObject->Handle();
        notice.status = kHttpStatusHandleClosing;
        vOutbox.push_back(notice);
      }
      break;
    case CommandKind::Stop:
      break;
  }
}

void Session::StartTransfer(const std::shared_ptr<Request> &request) {
  {
    std::lock_guard lock(request->mutex);
    // A request that is already closed must not start: its cancellation and closing notices have
    // been queued.
    if (request->bClosed) return;
  }
  uint32_t error = 0;
  if (ConfigureEasy(*request, *this, error)) {
    if (Curl().multi_add_handle(m_hMulti.Get(), request->hEasy.Get()) == CURLM_OK) {
      request->bInMulti = true;
      m_vActive.push_back(request);
      return;
    }
    error = kHttpErrorInternal;
  }
  std::lock_guard lock(request->mutex);
  // The request never joined m_vActive, so no later step of the loop would report this failure. It
  // is recorded and turned into notices here.
  request->bFinished = true;
  request->uError = error;
  CollectDueNotices(*request, vOutbox);
}

void Session::FinishTransfer(Request &request, CURLcode code) {
  std::shared_ptr<Request> keep;
  for (auto it = m_vActive.begin(); it != m_vActive.end(); ++it) {
    if (it->get() == &request) {
      keep = std::move(*it);
      m_vActive.erase(it);
      break;
    }
  }
  if (request.bInMulti) {
    Curl().multi_remove_handle(m_hMulti.Get(), request.hEasy.Get());
    request.bInMulti = false;
  }
  uint32_t secureFlags = 0;
  bool connectionLost = false;
  uint32_t error = request.uAbortError != 0
                       ? request.uAbortError
                       : MapCurlResult(code, request.hEasy.Get(), secureFlags, connectionLost);
  std::lock_guard lock(request.mutex);
  // libcurl refuses a response header line longer than it buffers
  // (CURL_MAX_HTTP_HEADER, 100 KiB) as "out of memory", before our own
  // head parser sees the line: while the head is still coming that is a
  // head too long, not a lack of memory.
  if (code == CURLE_OUT_OF_MEMORY && request.uAbortError == 0 && request.bSent && !request.bHeadersFinal)
    error = kHttpErrorHeaderSizeOverflow;
  request.bFinished = true;
  request.uError = error;
  request.uSecureFlags = secureFlags;
  request.bConnectionLost = connectionLost;
  if (error == 0) {
    // The last block is final once the transfer is over (a redirect that
    // was not followed), and an answer without any head is no HTTP answer.
    if (request.head.IsFinal()) {
      request.bHeadersFinal = true;
    } else {
      request.uError = kHttpErrorInvalidServerResponse;
    }
  }
  CollectDueNotices(request, vOutbox);
}

void Session::CloseRequest(const std::shared_ptr<Request> &request) {
  if (request->bInMulti) {
    Curl().multi_remove_handle(m_hMulti.Get(), request->hEasy.Get());
    request->bInMulti = false;
    std::erase(m_vActive, request);
  }
  uintptr_t context;
  {
    std::lock_guard lock(request->mutex);
    // Each call still waiting for an answer is failed as cancelled before the closing notice, so a
    // caller sees the outcome of its calls first. Setting bClosed then keeps CollectDueNotices
    // silent.
    if (request->bSendCalled && !request->bSendNotified) {
      request->bSendNotified = true;
      vOutbox.push_back(MakeError(*request, kHttpApiSendRequest, kHttpErrorOperationCancelled));
    }
    if (request->bReceiveCalled && !request->bHeadersNotified) {
      request->bHeadersNotified = true;
      vOutbox.push_back(MakeError(*request, kHttpApiReceiveResponse, kHttpErrorOperationCancelled));
    }
    if (request->bReadPending) {
      request->bReadPending = false;
      vOutbox.push_back(MakeError(*request, kHttpApiReadData, kHttpErrorOperationCancelled));
    }
    request->bClosed = true;
    request->queue.Clear();
    std::fill(request->strPassword.begin(), request->strPassword.end(), '\0');
    context = request->context;
  }
  // The easy handle goes before the header list because libcurl uses a list it was given without
  // copying it. It has already left the multi handle above, as libcurl requires before cleanup.
  request->hEasy.Reset();
  request->hHeaderList.Reset();
  Notice notice;
  notice.handle = request->Handle();
  notice.context = context;
  notice.status = kHttpStatusHandleClosing;
  vOutbox.push_back(notice);
}

void Session::CheckPhaseTimeouts() {
  const Clock::time_point now = Clock::now();
  // Expired requests are gathered first because FinishTransfer erases from m_vActive, which would
  // break the loop, and locks the same mutex that the loop holds.
  std::vector<Request *> expired;
  for (const auto &request : m_vActive) {
    std::lock_guard lock(request->mutex);
    const std::optional<Clock::time_point> deadline = PhaseDeadline(*request);
    if (deadline && now >= *deadline) expired.push_back(request.get());
  }
  for (Request *request : expired) {
    // With this set, FinishTransfer reports the time-out directly and does not consult
    // MapCurlResult.
    request->uAbortError = kHttpErrorTimeout;
    FinishTransfer(*request, CURLE_OPERATION_TIMEDOUT);
  }
}

int Session::NextWaitMs() const {
  const Clock::time_point now = Clock::now();
  int wait = kMaxWaitMs;
  for (const auto &request : m_vActive) {
    std::lock_guard lock(request->mutex);
    const std::optional<Clock::time_point> deadline = PhaseDeadline(*request);
    if (!deadline) continue;
    // Rounding up turns 0.4 ms into 1 ms; rounding down would give 0 and make the worker spin
    // until the deadline. The clamp turns a passed deadline into 0 and lets wait only shrink: 700
    // ms and then 300 ms left give 300.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - now).count();
    wait = static_cast<int>(std::clamp<int64_t>(left, 0, wait));
  }
  return wait;
}

void Session::CloseEverything() {
  std::vector<HttpHandle> children;
  {
    std::lock_guard lock(m_mutex);
    // The list is moved out so that the handle table and the closing of requests run without
    // m_mutex held.
    children.swap(m_vChildren);
  }
  for (HttpHandle child : children) {
    std::shared_ptr<Object> object = HandleTable::Instance().Remove(child);
    // A handle missing from the table was already removed by someone else, so it gets no second
    // closing notice here.
    if (!object) continue;
    if (object->Kind() == ObjectKind::Request) {
      CloseRequest(std::static_pointer_cast<Request>(object));
    } else {
      Notice notice;
      notice.handle = child;
      notice.status = kHttpStatusHandleClosing;
      vOutbox.push_back(notice);
    }
  }
  // Requests whose handle was closed while their close was still queued
  // were handled above through the commands; anything left stops here.
  while (!m_vActive.empty()) CloseRequest(m_vActive.back());
  // The session's own closing notice is queued last, after those of its children. Run delivers the
  // whole outbox before the worker ends.
  Notice notice;
  notice.handle = Handle();
  notice.status = kHttpStatusHandleClosing;
  vOutbox.push_back(notice);
}

}  // namespace platform::http_detail
