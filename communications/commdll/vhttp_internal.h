// Inside VHttp: the per-request context that the transport's notifications
// signal, and the URL cracking and building that the path re-encoding
// rests on. Internal to v2comsZY.
#pragma once

#include <v2coms/vhttp.h>
#include <v2util/cvstring.h>

#include <platform/event.h>

#include <atomic>
#include <cstdint>

// An auto-reset event of one request: set by the transport's threads,
// waited for by the thread that runs the request. A signal that is already
// there is taken without a system call; the eventfd beneath is written
// only while someone waits, so a wait can include the caller's stop event
// in one poll.
class RequestEvent {
 public:
  RequestEvent() : m_event(platform::EventReset::Auto) {}

  bool IsValid() const { return m_event.IsValid(); }
  void Set() {
    m_bSignalled.store(true);
    if (m_nWaiting.load() > 0) m_event.Set();
  }
  // A stale wake-up left in the eventfd only makes a later wait look again.
  void Reset() { m_bSignalled.store(false); }
  // Takes the signal when it is there.
  bool TryTake() { return m_bSignalled.exchange(false); }
  // Around a blocking wait on Fd(): while counted, Set also writes the
  // eventfd, so the signal cannot slip between TryTake and the poll.
  void BeginWait() { m_nWaiting.fetch_add(1); }
  void EndWait() { m_nWaiting.fetch_sub(1); }
  platform::Event &Fd() { return m_event; }
  // Waits up to timeoutMs (platform::Event::kInfinite: no limit).
  bool Wait(uint32_t timeoutMs);

 private:
  std::atomic<bool> m_bSignalled{false};
  std::atomic<int> m_nWaiting{0};
  platform::Event m_event;
};

// One request's state shared with the transport's callback. The plain
// fields are atomics because the callback runs on the transport's threads.
struct WINHTTP_REQUEST_CONTEXT {
  bool EventsValid() const {
    return sendComplete.IsValid() && writeComplete.IsValid() && headersAvailable.IsValid() &&
           readComplete.IsValid() && handleClosing.IsValid() && shutdownOrError.IsValid();
  }

  std::atomic<uint32_t> uErrorCode{0};
  std::atomic<uint32_t> bEndOfData{0};
  std::atomic<uint32_t> uBytesRead{0};
  // The flags of a SECURE_FAILURE (never 0 once one came): the request
  // failed on the certificate or the TLS channel, whatever the error code
  // says at the moment of the wake-up.
  std::atomic<uint32_t> uSecureFailureFlags{0};
  RequestEvent sendComplete;
  RequestEvent writeComplete;
  RequestEvent headersAvailable;
  RequestEvent readComplete;
  RequestEvent handleClosing;
  std::atomic<uint32_t> bConnectionClosedIsError{1};
  RequestEvent shutdownOrError;
};

namespace vhttp_detail {

// WinHTTP's scheme numbers.
inline constexpr int kSchemeHttp = 1;
inline constexpr int kSchemeHttps = 2;

// The parts of a URL, as WinHttpCrackUrl gives them.
struct UrlComponents {
  CVString strScheme;
  int nScheme = 0;
  CVString strUser;
  CVString strPassword;
  CVString strHost;
  uint16_t uPort = 0;
  CVString strUrlPath;    // from the first "/" after the host up to "?" or "#"
  CVString strExtraInfo;  // from "?" or "#" to the end
};

// Splits scheme://[user[:password]@]host[:port][path][extra]. The scheme
// must be http or https; an empty host, an unclosed "[", or a port that is
// not 1-5 digits up to 65535 fail. A missing port is the scheme's own.
bool CrackUrl(const CVString &url, UrlComponents &parts);

// The URL of parts, the port left out when it is the scheme's own. No
// escaping is applied.
CVString CreateUrl(const UrlComponents &parts);

}  // namespace vhttp_detail
