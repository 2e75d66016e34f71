// VHttp's public operations: construction and settings, the downloads,
// posts and gets over one request, and the remembered protocol per host in
// the current user's registry.
#include <v2coms/vhttp.h>

#include "vhttp_internal.h"

#include <v2util/registrykey.h>
#include <v2util/vimorexception.h>

#include <exception>

namespace {

// These key names are appended to the user's base registry path, and each key holds one value per
// host. Downloads and posts remember separately, so what worked for a download does not decide how
// a post is first tried.
constexpr char16_t kDownloadProtocolsKey[] = u"HTTP_DOWNLOAD_PROTOCOLS";
constexpr char16_t kPostProtocolsKey[] = u"HTTP_POST_PROTOCOLS";
constexpr char16_t kProtocolReadNote[] =
    u"Note: Failure to read the last valid protocol for HTTP downloads will at worst affect performance, "
    u"and is not a critical error.";
constexpr char16_t kFailedNote[] = u"The HTTP request failed.";

}  // namespace

VHttpProgressSink::~VHttpProgressSink() = default;

// With kInfinite the request has no deadline of its own: a wait then ends only on completion, a
// transport error, a closed connection or the stop event.
VHttp::VHttp(void *stopEvent, VHttpProgressSink *progress) : VHttp(stopEvent, kInfinite, progress) {}

VHttp::VHttp(void *stopEvent, uint32_t timeoutMs, VHttpProgressSink *progress)
    : m_hStopEvent(stopEvent),
      m_dwTimeoutMs(timeoutMs),
      m_hProgressWnd(progress),
      m_dwContentLength(0),
      m_dwRequestStartTick(0),
      m_nLastProgressPercent(0),
      m_bIgnoreHTTPErrors(false),
      m_dwStatusCode(200),
      m_dwLastError(0),
      m_bAcceptUnverifiedCertificates(false),
      m_bResponseReceived(false),
      m_uServerPort(0) {}

HTTP_REQ_STATUS VHttp::DownloadHttpContent(const CVString &host, const CVString &path, ByteBuffer &response,
                                           bool noProxy, const WCHAR *user, const WCHAR *password,
                                           HTTP_DOWNLOAD_PROTOCOLS protocol) {
  VHttpByteBufferSink sink(response);
  return DownloadHttpContent(host, path, sink, noProxy, user, password, protocol);
}

HTTP_REQ_STATUS VHttp::DownloadHttpContent(const CVString &host, const CVString &path, ByteBuffer &response,
                                           bool noProxy, const WCHAR *user, const WCHAR *password) {
  VHttpByteBufferSink sink(response);
  return DownloadHttpContent(host, path, sink, noProxy, user, password);
}

HTTP_REQ_STATUS VHttp::DownloadHttpContent(const CVString &host, const CVString &path,
                                           VHttpResponseSink &sink, bool noProxy, const WCHAR *user,
                                           const WCHAR *password, HTTP_DOWNLOAD_PROTOCOLS protocol) {
  return InternalHttpRequest(host, path, u"GET", nullptr, nullptr, sink, noProxy, user, password, protocol,
                             false);
}

HTTP_REQ_STATUS VHttp::DownloadHttpContent(const CVString &host, const CVString &path,
                                           VHttpResponseSink &sink, bool noProxy, const WCHAR *user,
                                           const WCHAR *password) {
  return RememberedProtocolRequest(kDownloadProtocolsKey, u"VHttp::DownloadHttpContent", host, path, u"GET",
                                   nullptr, nullptr, sink, noProxy, user, password, false);
}

bool VHttp::PostToServer(const CVString &host, const CVString &path, const CVString &headers,
                         const ByteBuffer &body, ByteBuffer &response, const WCHAR *user,
                         const WCHAR *password, HTTP_DOWNLOAD_PROTOCOLS protocol, bool bypass) {
  VHttpByteBufferSink sink(response);
  return InternalHttpRequest(host, path, u"POST", &headers, &body, sink, false, user, password, protocol,
                             bypass) == HTTP_REQ_OK;
}

bool VHttp::PostToServer(const CVString &host, const CVString &path, const CVString &headers,
                         const ByteBuffer &body, ByteBuffer &response, const WCHAR *user,
                         const WCHAR *password, bool bypass) {
  VHttpByteBufferSink sink(response);
  return RememberedProtocolRequest(kPostProtocolsKey, u"VHttp::PostToServer", host, path, u"POST", &headers,
                                   &body, sink, false, user, password, bypass) == HTTP_REQ_OK;
}

bool VHttp::GetFromServer(const CVString &host, const CVString &path, const CVString &headers,
                          ByteBuffer &response, const WCHAR *user, const WCHAR *password,
                          HTTP_DOWNLOAD_PROTOCOLS protocol, bool bypass) {
  VHttpByteBufferSink sink(response);
  return InternalHttpRequest(host, path, u"GET", &headers, nullptr, sink, false, user, password, protocol,
                             bypass) == HTTP_REQ_OK;
}

bool VHttp::DownloadHttpContentToByteBufferUsingFullURL(const CVString &url, bool noProxy, const WCHAR *user,
                                                        const WCHAR *password, HTTP_DOWNLOAD_PROTOCOLS,
                                                        ByteBuffer &response) {
  CVString host;
  CVString path;
  SplitFullUrlIntoParts(url, host, path);
  return DownloadHttpContent(host, path, response, noProxy, user, password) == HTTP_REQ_OK;
}

bool VHttp::DownloadHttpContentToFileUsingFullURL(const CVString &url, const CVString &fileName, bool noProxy,
                                                  const WCHAR *user, const WCHAR *password,
                                                  HTTP_DOWNLOAD_PROTOCOLS) {
  // The folder is checked, and the temporary file made, before any byte
  // is fetched; the target is replaced only by a complete download.
  VHttpFileSink file;
  if (!file.Open(fileName)) {
    m_dwLastError = file.GetErrorCode();
    return false;
  }
  CVString host;
  CVString path;
  SplitFullUrlIntoParts(url, host, path);
  if (DownloadHttpContent(host, path, file, noProxy, user, password) != HTTP_REQ_OK) return false;
  if (!file.Commit()) {
    m_dwLastError = file.GetErrorCode();
    return false;
  }
  return true;
}

HTTP_REQ_STATUS VHttp::RememberedProtocolRequest(const CVString &keyName, const char16_t *functionName,
                                                 const CVString &host, const CVString &path,
                                                 const char16_t *verb, const CVString *headers,
                                                 const ByteBuffer *body, VHttpResponseSink &response,
                                                 bool noProxy, const WCHAR *user, const WCHAR *password,
                                                 bool bypass) {
  try {
    return RememberedProtocolLoop(keyName, functionName, host, path, verb, headers, body, response, noProxy,
                                  user, password, bypass);
  } catch (const std::exception &e) {
    VimorException::DisplayExceptionMessage(e, kFailedNote, __FILE__, __LINE__, functionName);
    m_dwRequestStartTick = 0;
    return HTTP_REQ_FAILED;
  }
}

HTTP_REQ_STATUS VHttp::RememberedProtocolLoop(const CVString &keyName, const char16_t *functionName,
                                              const CVString &host, const CVString &path,
                                              const char16_t *verb, const CVString *headers,
                                              const ByteBuffer *body, VHttpResponseSink &response,
                                              bool noProxy, const WCHAR *user, const WCHAR *password,
                                              bool bypass) {
  const bool isPost = keyName == CVString(kPostProtocolsKey);
  const CVString keyPath = User::GetUserBasePathFromRegistry(true) + keyName;

  // The protocol that last worked for this host; HTTPS when none did.
  int32_t remembered = PROTOCOL_HTTPS;
  try {
    RegistryKey key;
    key.CreateRegistryKey(HKEY_CURRENT_USER, keyPath, isPost ? KEY_ALL_ACCESS : KEY_READ);
    remembered = key.GetLongValue(host, PROTOCOL_HTTPS);
  } catch (const std::exception &e) {
    VimorException::DisplayExceptionMessage(e, kProtocolReadNote, __FILE__, __LINE__, functionName);
    remembered = PROTOCOL_HTTPS;
  }

  // That one, then the others in order; remember the first other one that
  // works. Each other attempt starts from what the sink held at entry, so
  // bytes of a failed attempt never stay in front of the next one's body;
  // a sink that cannot be cut back (a stream already written) ends the
  // loop with the failure it has.
  const uint64_t mark = response.Size();
  HTTP_REQ_STATUS result =
      InternalHttpRequest(host, path, verb, headers, body, response, noProxy, user, password,
                          static_cast<HTTP_DOWNLOAD_PROTOCOLS>(remembered), bypass);
  if (result != HTTP_REQ_OK) {
    for (const HTTP_DOWNLOAD_PROTOCOLS protocol : {PROTOCOL_HTTP, PROTOCOL_HTTPS}) {
      if (protocol == remembered) continue;
      if (!response.Truncate(mark)) break;
      result = InternalHttpRequest(host, path, verb, headers, body, response, noProxy, user, password,
                                   protocol, bypass);
      if (result != HTTP_REQ_OK) continue;
      try {
        RegistryKey key;
        key.CreateRegistryKey(HKEY_CURRENT_USER, keyPath, KEY_ALL_ACCESS);
        key.SetLongValue(host, protocol);
      } catch (const std::exception &) {
        // Not remembering costs at most an extra attempt next time.
      }
      break;
    }
  }
  m_dwRequestStartTick = 0;
  return result;
}
