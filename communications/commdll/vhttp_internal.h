// Inside VHttp: the per-request context that the transport's notifications
// signal, and the URL cracking and building that the path re-encoding
// rests on. Internal to v2comsZY.
#pragma once

#include <v2coms/vhttp.h>
#include <v2util/cvstring.h>

#include <platform/event.h>

#include <atomic>
#include <cstdint>

// One request's state shared with the transport's callback. The plain
// fields are atomics because the callback runs on the transport's threads.
struct WINHTTP_REQUEST_CONTEXT {
  WINHTTP_REQUEST_CONTEXT()
      : sendComplete(platform::EventReset::Auto),
        writeComplete(platform::EventReset::Auto),
        headersAvailable(platform::EventReset::Auto),
        readComplete(platform::EventReset::Auto),
        handleClosing(platform::EventReset::Auto),
        shutdownOrError(platform::EventReset::Auto) {}

  bool EventsValid() const {
    return sendComplete.IsValid() && writeComplete.IsValid() && headersAvailable.IsValid() &&
           readComplete.IsValid() && handleClosing.IsValid() && shutdownOrError.IsValid();
  }

  std::atomic<uint32_t> uErrorCode{0};
  std::atomic<uint32_t> bEndOfData{0};
  std::atomic<uint32_t> uBytesRead{0};
  platform::Event sendComplete;
  platform::Event writeComplete;
  platform::Event headersAvailable;
  platform::Event readComplete;
  platform::Event handleClosing;
  std::atomic<uint32_t> bConnectionClosedIsError{1};
  platform::Event shutdownOrError;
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
