// One transfer's libcurl easy handle: its options (proxy, TLS trust,
// credentials, headers, method and body), the callbacks through which
// libcurl hands over the response head and body, and the mapping of
// libcurl's results to WinHTTP's errors.
#include "http_transport_internal.h"

#include <cctype>

#include <platform/file.h>
#include <platform/process_environment.h>
#include <platform/settings.h>

namespace platform::http_detail {

namespace {

// The type is long because easy_setopt is variadic and libcurl reads this option as a long.
constexpr long kMaxRedirects = 10;
// Applies to each of the two files that ConfigureTrust joins in memory; a single file is handed to
// libcurl by path and not measured.
constexpr size_t kMaxCaFileBytes = 8 * 1024 * 1024;

// OpenSSL's X509_V_ERR_* numbers that CURLINFO_SSL_VERIFYRESULT gives.
constexpr long kX509UnableToGetIssuerCert = 2;
constexpr long kX509CertNotYetValid = 9;
constexpr long kX509CertHasExpired = 10;
constexpr long kX509DepthZeroSelfSigned = 18;
constexpr long kX509SelfSignedInChain = 19;
constexpr long kX509UnableToGetIssuerCertLocally = 20;
constexpr long kX509UnableToVerifyLeafSignature = 21;
constexpr long kX509InvalidCa = 24;
constexpr long kX509HostnameMismatch = 62;
constexpr long kX509IpAddressMismatch = 64;

// The colon has to follow the name directly, so "Accept-Language: de" is not taken for "Accept".
// Case is ignored, as HTTP header names require. The casts to unsigned char are needed because
// tolower is undefined for negative values.
bool HasHeader(const std::vector<std::string> &lines, std::string_view name) {
  for (const std::string &line : lines) {
    if (line.size() <= name.size() || line[name.size()] != ':') continue;
    bool same = true;
    for (size_t i = 0; i < name.size() && same; ++i) {
      same = std::tolower(static_cast<unsigned char>(line[i])) ==
             std::tolower(static_cast<unsigned char>(name[i]));
    }
    if (same) return true;
  }
  return false;
}

// The proxy of one scheme from a list "host:port" or
// "http=host:port;https=host:port".
std::string PickProxy(std::string_view list, bool secure) {
  // Holds the first entry without a scheme key. It is only a fallback, since an entry for the
  // wanted scheme may still follow: "p:80;https=s:81" gives "s:81" for HTTPS and "p:80" for HTTP.
  // With no match at all the result is empty, which means no proxy.
  std::string common;
  while (!list.empty()) {
    const size_t end = list.find(';');
    std::string_view entry = list.substr(0, end);
    list = end == std::string_view::npos ? std::string_view() : list.substr(end + 1);
    while (!entry.empty() && entry.front() == ' ') entry.remove_prefix(1);
    const size_t equals = entry.find('=');
    const size_t scheme = entry.find("://");
    if (equals != std::string_view::npos && (scheme == std::string_view::npos || equals < scheme)) {
      const std::string_view key = entry.substr(0, equals);
      if (key == (secure ? "https" : "http")) return std::string(entry.substr(equals + 1));
    } else if (common.empty()) {
      common = std::string(entry);
    }
  }
  return common;
}

// A Windows bypass list ("a;*.b;<local>") as libcurl's ("a,.b").
std::string ToCurlBypass(std::string_view list) {
  std::string out;
  std::string item;
  auto flush = [&] {
    // "<local>" has no counterpart in libcurl's list and is dropped. "*.b" loses its star and
    // becomes ".b", while a lone "*" is kept, as libcurl reads it as every host.
    if (item == "<local>") item.clear();
    if (item.size() > 1 && item[0] == '*' && item[1] == '.') item.erase(0, 1);
    if (!item.empty()) {
      if (!out.empty()) out += ",";
      out += item;
    }
    item.clear();
  };
  for (char c : list) {
    if (c == ';' || c == ',' || c == ' ') {
      flush();
    } else {
      item.push_back(c);
    }
  }
  // The last item has no separator behind it and would be lost without this call. Doubled
  // separators such as "; " only flush an empty item, which adds nothing.
  flush();
  return out;
}

// Turns OpenSSL's single verify result into the WinHTTP flag for name, date or issuer; a result
// outside those groups gives the general flag for an invalid certificate.
uint32_t SecureFlagsFromVerifyResult(long result) {
  switch (result) {
    case 0:  // libcurl's own name check failed
    case kX509HostnameMismatch:
    case kX509IpAddressMismatch:
      return kHttpSecureFailureCertCnInvalid;
    case kX509CertNotYetValid:
    case kX509CertHasExpired:
      return kHttpSecureFailureCertDateInvalid;
    case kX509UnableToGetIssuerCert:
    case kX509DepthZeroSelfSigned:
    case kX509SelfSignedInChain:
    case kX509UnableToGetIssuerCertLocally:
    case kX509UnableToVerifyLeafSignature:
    case kX509InvalidCa:
      return kHttpSecureFailureInvalidCa;
    default:
      return kHttpSecureFailureInvalidCert;
  }
}

// The pointer is the Request that ConfigureEasy and ConfigureMethod registered as user data, so
// the request must outlive every transfer run on its easy handle.
Request &Owner(void *user) {
  return *static_cast<Request *>(user);
}

// The first call wins and later ones keep its time. A request without a body counts as sent in
// OnConnected, one with a body when OnUpload has handed over the last byte, and either at the
// latest when a header line arrives, as a server may answer early. The callers hold the request's
// mutex.
void MarkSent(Request &request) {
  if (request.bSent) return;
  request.bSent = true;
  request.sentTime = Clock::now();
}

// A block that libcurl is about to follow somewhere else. One past the
// redirection limit is no final answer either: libcurl ends the transfer
// with "too many redirects" after it.
bool IsRedirect(const HttpResponseHead &head) {
  const uint32_t status = head.StatusCode();
  const bool redirectStatus =
      status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
  return redirectStatus && head.FieldValue("Location").has_value();
}

size_t OnHeaderLine(char *data, size_t size, size_t count, void *user) {
  Request &request = Owner(user);
  const size_t length = size * count;
  std::lock_guard lock(request.mutex);
  MarkSent(request);
  request.lastDataTime = Clock::now();
  switch (request.head.AddLine(std::string_view(data, length))) {
    case HttpResponseHead::LineResult::TooLarge:
      // Returning a count other than the length makes libcurl stop the transfer with a general
      // write error, so the precise reason is kept in uAbortError.
      request.uAbortError = kHttpErrorHeaderSizeOverflow;
      return 0;
    case HttpResponseHead::LineResult::Invalid:
      request.uAbortError = kHttpErrorInvalidServerResponse;
      return 0;
    case HttpResponseHead::LineResult::BlockComplete:
      // libcurl passes the header lines of each response in a redirect chain, and interim 1xx
      // blocks too. Only a block that is neither interim nor about to be followed settles the head
      // the caller will see.
      if (request.head.IsFinal() && !IsRedirect(request.head)) request.bHeadersFinal = true;
      break;
    case HttpResponseHead::LineResult::Continue:
      break;
  }
  // Notices are only gathered in the session's outbox here and not delivered, because the
  // request's mutex is held and libcurl is in the middle of a callback.
  CollectDueNotices(request, request.spSession->vOutbox);
  return length;
}

size_t OnBody(char *data, size_t size, size_t count, void *user) {
  Request &request = Owner(user);
  const size_t length = size * count;
  std::lock_guard lock(request.mutex);
  // Keep memory bounded: while the reader is behind, libcurl holds the
  // piece and the transfer waits.
  if (!request.queue.Empty() &&
      (request.queue.Size() + length > kHttpMaxBufferedBodyBytes || length > request.queue.Room())) {
    // Nothing of the piece is recorded before this return, since libcurl hands over the same bytes
    // again after the unpause and they would be counted twice. An empty queue never pauses:
    // HttpReadData resumes a transfer as the reader catches up, so there must be something left to
    // read.
    request.bPaused = true;
    return CURL_WRITEFUNC_PAUSE;
  }
  if (!request.bBodyStarted) {
    request.bBodyStarted = true;
    // libcurl does not pass on the body of a response whose redirect it follows. A body after a
    // final block therefore means that this head is the answer, even if IsRedirect held it back.
    if (request.head.IsFinal()) request.bHeadersFinal = true;
  }
  request.lastDataTime = Clock::now();
  request.statistics.bodyBytesReceived += length;
  size_t taken = 0;
  // A body piece larger than the queue itself cannot happen with the
  // receive buffer libcurl is given; refuse it rather than overrun.
  if (length > ByteQueue::kCapacity) {
    request.uAbortError = kHttpErrorInternal;
    return 0;
  }
  // The direct copy needs an empty queue, or the new bytes would overtake older ones. A closed
  // request is left out because its buffer may be gone.
  if (request.bReadPending && request.queue.Empty() && request.bHeadersNotified && !request.bDetached) {
    // A read of 4096 bytes that meets a piece of 16384 gets its 4096 at once and the other 12288
    // are queued. A piece smaller than the read completes it too; the read does not wait for more.
    taken = std::min<size_t>(length, request.uReadSize);
    std::memcpy(request.pReadBuffer, data, taken);
    request.bReadPending = false;
    Notice notice;
    notice.handle = request.Handle();
    notice.context = request.context;
    notice.status = kHttpStatusReadComplete;
    notice.buffer = request.pReadBuffer;
    notice.length = static_cast<uint32_t>(taken);
    request.spSession->vOutbox.push_back(notice);
  }
  if (taken < length) {
    // This fits: a piece beyond the room of a queue in use was paused above, and one beyond the
    // capacity of an empty queue was refused.
    request.queue.Append(data + taken, length - taken);
    request.statistics.peakBufferedBytes =
        std::max(request.statistics.peakBufferedBytes, request.queue.Size());
  }
  CollectDueNotices(request, request.spSession->vOutbox);
  return length;
}

size_t OnUpload(char *buffer, size_t size, size_t count, void *user) {
  Request &request = Owner(user);
  const size_t room = size * count;
  // With a body of 10 bytes and room for 4, the calls give 4, 4 and 2 bytes. The next one gives 0,
  // which tells libcurl that the body has ended.
  const size_t left = request.vBody.size() - request.uBodyOffset;
  const size_t piece = std::min(room, left);
  if (piece > 0) std::memcpy(buffer, request.vBody.data() + request.uBodyOffset, piece);
  request.uBodyOffset += piece;
  // The lock is taken only here, for the fields shared with the calling threads; the offset is
  // moved by the transfer's own callbacks.
  if (request.uBodyOffset == request.vBody.size()) {
    std::lock_guard lock(request.mutex);
    MarkSent(request);
    CollectDueNotices(request, request.spSession->vOutbox);
  }
  return piece;
}

// libcurl rewinds the body when it must send it again, for example after a redirect that keeps the
// method. Only absolute positions are taken, and one equal to the body's size is valid and means
// that nothing is left.
int OnSeek(void *user, curl_off_t offset, int origin) {
  Request &request = Owner(user);
  if (origin != SEEK_SET || offset < 0 || static_cast<uint64_t>(offset) > request.vBody.size()) {
    return CURL_SEEKFUNC_CANTSEEK;
  }
  request.uBodyOffset = static_cast<size_t>(offset);
  return CURL_SEEKFUNC_OK;
}

// Called once the connection is up, just before the request goes out.
int OnConnected(void *user, char *, char *, int, int) {
  Request &request = Owner(user);
  std::lock_guard lock(request.mutex);
  // libcurl calls this for each request of a redirect chain, also on a reused connection, so only
  // the first call sets the time.
  if (!request.bConnected) {
    request.bConnected = true;
    request.connectedTime = Clock::now();
  }
  if (request.vBody.empty()) MarkSent(request);
  CollectDueNotices(request, request.spSession->vOutbox);
  return CURL_PREREQFUNC_OK;
}

// The trusted certificates: the system's, or SSL_CERT_FILE in their place
// as OpenSSL reads it, plus the setting http.ca_bundle.
bool ConfigureTrust(CURL *easy) {
  const std::string certFile = EnvironmentValue("SSL_CERT_FILE").value_or(std::string());
  const std::string extra = Settings::GetOr(kSettingHttpCaBundle, "");
  if (!certFile.empty() && !extra.empty()) {
    std::vector<uint8_t> blob;
    std::vector<uint8_t> second;
    if (ReadWholeFile(certFile, kMaxCaFileBytes, blob) != 0 ||
        ReadWholeFile(extra, kMaxCaFileBytes, second) != 0) {
      return false;
    }
    // The first file may lack a final line break. Without this one, its last END line and the
    // first BEGIN line of the second file would run together and spoil both certificates.
    blob.push_back('\n');
    blob.insert(blob.end(), second.begin(), second.end());
    // CURL_BLOB_COPY makes libcurl take its own copy; the vectors are gone when this function
    // returns, long before the handshake reads the certificates.
    curl_blob value{blob.data(), blob.size(), CURL_BLOB_COPY};
    return Curl().easy_setopt(easy, CURLOPT_CAINFO_BLOB, &value) == CURLE_OK;
  }
  if (!certFile.empty()) return Curl().easy_setopt(easy, CURLOPT_CAINFO, certFile.c_str()) == CURLE_OK;
  // The system's directory of hashed certificates stays in use beside an
  // extra bundle file.
  if (!extra.empty()) return Curl().easy_setopt(easy, CURLOPT_CAINFO, extra.c_str()) == CURLE_OK;
  return true;
}

void ConfigureProxy(CURL *easy, const Session &session, bool secure) {
  std::string proxy;
  std::string bypass;
  switch (session.eAccess) {
    case HttpAccessType::NoProxy:
      break;
    case HttpAccessType::NamedProxy:
      // The session's list serves both schemes, so the entry is picked by the scheme of this
      // request.
      proxy = PickProxy(session.strProxy, secure);
      bypass = ToCurlBypass(session.strBypass);
      break;
    case HttpAccessType::DefaultProxy:
      proxy = secure ? EnvironmentValue("https_proxy").value_or(std::string())
                     : EnvironmentValue("http_proxy").value_or(std::string());
      if (secure && proxy.empty()) proxy = EnvironmentValue("HTTPS_PROXY").value_or(std::string());
      bypass = EnvironmentValue("no_proxy").value_or(std::string());
      if (bypass.empty()) bypass = EnvironmentValue("NO_PROXY").value_or(std::string());
      // The environment's list runs through the same conversion, which also tidies "a, b" into
      // "a,b" and accepts "*.b".
      bypass = ToCurlBypass(bypass);
      break;
  }
  // Both are set every time: an empty proxy keeps libcurl from reading the
  // environment itself, an empty bypass list keeps the environment's
  // no_proxy from overriding the proxy chosen here.
  Curl().easy_setopt(easy, CURLOPT_PROXY, proxy.c_str());
  Curl().easy_setopt(easy, CURLOPT_NOPROXY, bypass.c_str());
}

bool ConfigureMethod(Request &request, CURL *easy) {
  const bool hasBody = !request.vBody.empty();
  // GET and HEAD without a body have options of their own. For HEAD this matters most: NOBODY
  // tells libcurl not to wait for the body that Content-Length announces.
  if (!hasBody && request.strVerb == "GET") return Curl().easy_setopt(easy, CURLOPT_HTTPGET, 1L) == CURLE_OK;
  if (!hasBody && request.strVerb == "HEAD") return Curl().easy_setopt(easy, CURLOPT_NOBODY, 1L) == CURLE_OK;
  // Any request with a body uses libcurl's POST machinery, whatever its verb, and the line is then
  // renamed below: PUT with 10 bytes is a POST of size 10 sent as "PUT". DELETE without a body
  // skips this block and only renames the default GET.
  if (hasBody || request.strVerb == "POST") {
    Curl().easy_setopt(easy, CURLOPT_POST, 1L);
    // The size is given explicitly, also when it is 0, so libcurl can announce a Content-Length
    // instead of sending the body in chunks.
    Curl().easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.vBody.size()));
    Curl().easy_setopt(easy, CURLOPT_READFUNCTION, OnUpload);
    Curl().easy_setopt(easy, CURLOPT_READDATA, &request);
    Curl().easy_setopt(easy, CURLOPT_SEEKFUNCTION, OnSeek);
    Curl().easy_setopt(easy, CURLOPT_SEEKDATA, &request);
  }
  // POST is not set as a custom verb, because libcurl repeats a custom verb on each redirect. Left
  // alone, it can turn a POST into a GET where the redirect status asks for that.
  if (request.strVerb != "POST") {
    return Curl().easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.strVerb.c_str()) == CURLE_OK;
  }
  return true;
}

// The request's header lines: the caller's, then what makes libcurl send
// what WinHTTP sends (no Accept or Expect of its own, no form content
// type, the cache directives of the refresh flag).
bool ConfigureHeaders(Request &request, CURL *easy) {
  // The list belongs to the request because libcurl keeps only the pointer to it; it has to stay
  // unchanged until the transfer is over.
  HeaderList &list = request.hHeaderList;
  list.Reset();
  for (const std::string &line : request.vHeaders) {
    if (!list.Append(line)) return false;
  }
  // A line with a name and nothing behind the colon tells libcurl to leave out the header it would
  // add itself. A header that the caller supplied wins over each of these.
  if (!HasHeader(request.vHeaders, "Accept") && !list.Append("Accept:")) return false;
  if (!HasHeader(request.vHeaders, "Expect") && !list.Append("Expect:")) return false;
  if ((request.strVerb == "POST" || !request.vBody.empty()) && !HasHeader(request.vHeaders, "Content-Type") &&
      !list.Append("Content-Type:")) {
    return false;
  }
  if (request.bRefresh) {
    if (!HasHeader(request.vHeaders, "Pragma") && !list.Append("Pragma: no-cache")) return false;
    if (!HasHeader(request.vHeaders, "Cache-Control") && !list.Append("Cache-Control: no-cache"))
      return false;
  }
  return Curl().easy_setopt(easy, CURLOPT_HTTPHEADER, list.Get()) == CURLE_OK;
}

}  // namespace

// Builds a fresh easy handle for the request. When it returns false, error holds the WinHTTP
// number to report, and the handle may be half configured and must not be run.
bool ConfigureEasy(Request &request, const Session &session, uint32_t &error) {
  request.hEasy.Reset(Curl().easy_init());
  CURL *easy = request.hEasy.Get();
  if (!easy) {
    error = kHttpErrorNotEnoughMemory;
    return false;
  }
  // Held to the end because the options, credentials and header lines read below are also
  // reachable from the calling threads.
  std::lock_guard lock(request.mutex);
  const Timeouts &timeouts = request.timeouts;
  const bool ok =
      Curl().easy_setopt(easy, CURLOPT_URL, request.strUrl.c_str()) == CURLE_OK &&
      Curl().easy_setopt(easy, CURLOPT_PRIVATE, &request) == CURLE_OK &&
      Curl().easy_setopt(easy, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
      Curl().easy_setopt(easy, CURLOPT_BUFFERSIZE, static_cast<long>(kHttpReceivePieceBytes)) == CURLE_OK &&
      Curl().easy_setopt(easy, CURLOPT_USERAGENT, session.strUserAgent.c_str()) == CURLE_OK &&
      Curl().easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK &&
      // WinHTTP's default redirect policy: follow, but never from HTTPS
      // down to HTTP.
      Curl().easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, request.bSecure ? "https" : "http,https") ==
          CURLE_OK &&
      Curl().easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK &&
      Curl().easy_setopt(easy, CURLOPT_MAXREDIRS, kMaxRedirects) == CURLE_OK &&
      Curl().easy_setopt(easy, CURLOPT_PATH_AS_IS, 1L) == CURLE_OK &&
      Curl().easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1)) == CURLE_OK &&
      Curl().easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L) == CURLE_OK &&
      Curl().easy_setopt(easy, CURLOPT_FAILONERROR, 0L) == CURLE_OK &&
      Curl().easy_setopt(easy, CURLOPT_HEADERFUNCTION, OnHeaderLine) == CURLE_OK &&
      Curl().easy_setopt(easy, CURLOPT_HEADERDATA, &request) == CURLE_OK &&
      Curl().easy_setopt(easy, CURLOPT_WRITEFUNCTION, OnBody) == CURLE_OK &&
      Curl().easy_setopt(easy, CURLOPT_WRITEDATA, &request) == CURLE_OK &&
      Curl().easy_setopt(easy, CURLOPT_PREREQFUNCTION, OnConnected) == CURLE_OK &&
      Curl().easy_setopt(easy, CURLOPT_PREREQDATA, &request) == CURLE_OK &&
      Curl().easy_setopt(
          easy, CURLOPT_CONNECTTIMEOUT_MS,
          static_cast<long>(timeouts.uConnect == 0 ? 0 : timeouts.uConnect + timeouts.uResolve)) == CURLE_OK;
  // The chain stops at the first option libcurl rejects, for instance one that its build does not
  // know, so no transfer starts with part of these settings missing.
  if (!ok) {
    error = kHttpErrorInternal;
    return false;
  }
  ConfigureProxy(easy, session, request.bSecure);
  const bool checkChain =
      (request.uSecurityFlags & (kHttpSecurityIgnoreUnknownCa | kHttpSecurityIgnoreCertDateInvalid)) == 0;
  // The host name check has a switch of its own in libcurl, apart from the check of the chain. Its
  // value 2 demands a matching name and 0 turns the comparison off.
  const bool checkName = (request.uSecurityFlags & kHttpSecurityIgnoreCertCnInvalid) == 0;
  Curl().easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, checkChain ? 1L : 0L);
  Curl().easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, checkName ? 2L : 0L);
  if (request.bSecure && !ConfigureTrust(easy)) {
    error = kHttpErrorSecureFailure;
    return false;
  }
  if (request.bCredentials) {
    // With Basic as the only scheme allowed, libcurl sends the credentials with the first request
    // and does not wait for a 401 answer. It copies both strings.
    Curl().easy_setopt(easy, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
    Curl().easy_setopt(easy, CURLOPT_USERNAME, request.strUser.c_str());
    Curl().easy_setopt(easy, CURLOPT_PASSWORD, request.strPassword.c_str());
  }
  if (!ConfigureMethod(request, easy) || !ConfigureHeaders(request, easy)) {
    error = kHttpErrorNotEnoughMemory;
    return false;
  }
  return true;
}

// Returns 0 for success, or the WinHTTP error. The easy handle must still exist, since two of the
// cases ask it for details of the finished transfer.
uint32_t MapCurlResult(CURLcode code, CURL *easy, uint32_t &secureFlags, bool &connectionLost) {
  // Both outputs are reset first, so the caller can read them after any result, not only after the
  // cases that set them.
  secureFlags = 0;
  connectionLost = false;
  switch (code) {
    case CURLE_OK:
      return 0;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return kHttpErrorNameNotResolved;
    case CURLE_COULDNT_CONNECT:
      return kHttpErrorCannotConnect;
    case CURLE_OPERATION_TIMEDOUT:
      return kHttpErrorTimeout;
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE:
      // The connection broke during the exchange, unlike a failed connect or a timeout, and this
      // flag lets the caller tell the two apart from the other errors.
      connectionLost = true;
      return kHttpErrorConnectionError;
    case CURLE_PEER_FAILED_VERIFICATION: {
      long result = 0;
      Curl().easy_getinfo(easy, CURLINFO_SSL_VERIFYRESULT, &result);
      secureFlags = SecureFlagsFromVerifyResult(result);
      return kHttpErrorSecureFailure;
    }
    // Failures of the TLS setup rather than a verdict on the server's certificate. A single CA
    // file that cannot be loaded shows up here, because libcurl opens it only when it connects.
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_USE_SSL_FAILED:
      secureFlags = kHttpSecureFailureChannelError;
      return kHttpErrorSecureFailure;
    case CURLE_TOO_MANY_REDIRECTS:
      return kHttpErrorRedirectFailed;
    case CURLE_UNSUPPORTED_PROTOCOL: {
      // A redirection to a scheme we do not follow (HTTPS to HTTP, or not
      // HTTP at all), or an answer that is not HTTP (HTTP/0.9 is refused).
      long status = 0;
      Curl().easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
      // The last status tells the two causes apart: 302 means that the redirect target was
      // refused, while 0 or 200 means that the reply itself was unusable.
      return status >= 300 && status < 400 ? kHttpErrorRedirectFailed : kHttpErrorInvalidServerResponse;
    }
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_BAD_CONTENT_ENCODING:
      return kHttpErrorInvalidServerResponse;
    case CURLE_URL_MALFORMAT:
      return kHttpErrorInvalidUrl;
    case CURLE_OUT_OF_MEMORY:
      return kHttpErrorNotEnoughMemory;
    // A transfer stopped by OnHeaderLine or OnBody also ends here, as a write error; the more
    // exact reason is in the request's uAbortError.
    default:
      return kHttpErrorInternal;
  }
}

}  // namespace platform::http_detail
