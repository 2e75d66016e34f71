// The HTTP transport of the library: a WinHTTP-shaped asynchronous client
// over libcurl's multi interface. A session owns one worker thread that
// runs every transfer of the session; connections and requests are handles
// below it. Completions arrive as status notifications through the
// session's callback, with WinHTTP's numbers, so the request engine above
// waits for exactly what it would wait for on Windows. Also the user's proxy
// configuration and HttpResponseHead, the parser of response head lines.
#pragma once

#include <platform/export.h>
#include <platform/native_handle.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// A session, connection or request. Handles are never reused within a
// process, so a stale handle is refused (kHttpErrorInvalidHandle) instead
// of reaching another object.
using HttpHandle = uintptr_t;
inline constexpr HttpHandle kNullHttpHandle = 0;

// Failures (WinHTTP's numbers): HttpGetLastError after a call that failed
// at once, or the error of a REQUEST_ERROR notification.
inline constexpr uint32_t kHttpErrorInvalidHandle = 6;
inline constexpr uint32_t kHttpErrorNotEnoughMemory = 8;
inline constexpr uint32_t kHttpErrorInvalidParameter = 87;
inline constexpr uint32_t kHttpErrorInsufficientBuffer = 122;
inline constexpr uint32_t kHttpErrorInvalidOperation = 4317;
inline constexpr uint32_t kHttpErrorTimeout = 12002;
inline constexpr uint32_t kHttpErrorInternal = 12004;
inline constexpr uint32_t kHttpErrorInvalidUrl = 12005;
inline constexpr uint32_t kHttpErrorNameNotResolved = 12007;
inline constexpr uint32_t kHttpErrorInvalidOption = 12009;
inline constexpr uint32_t kHttpErrorOperationCancelled = 12017;
inline constexpr uint32_t kHttpErrorIncorrectHandleType = 12018;
inline constexpr uint32_t kHttpErrorIncorrectHandleState = 12019;
inline constexpr uint32_t kHttpErrorCannotConnect = 12029;
inline constexpr uint32_t kHttpErrorConnectionError = 12030;
inline constexpr uint32_t kHttpErrorHeaderNotFound = 12150;
inline constexpr uint32_t kHttpErrorInvalidServerResponse = 12152;
inline constexpr uint32_t kHttpErrorRedirectFailed = 12156;
inline constexpr uint32_t kHttpErrorSecureFailure = 12175;
inline constexpr uint32_t kHttpErrorAutoProxyServiceError = 12178;
inline constexpr uint32_t kHttpErrorHeaderSizeOverflow = 12183;

// HttpOpen access types.
enum class HttpAccessType : uint32_t {
  DefaultProxy = 0,  // the user's environment (http_proxy, https_proxy, no_proxy)
  NoProxy = 1,       // straight to the server, whatever the environment says
  NamedProxy = 3,    // the proxy list and bypass list given to HttpOpen
};
inline constexpr uint32_t kHttpFlagAsync = 0x10000000;  // HttpOpen: the only mode there is

// Status notifications: the status argument of the callback.
inline constexpr uint32_t kHttpStatusConnectionClosed = 0x200;
inline constexpr uint32_t kHttpStatusHandleClosing = 0x800;
inline constexpr uint32_t kHttpStatusSecureFailure = 0x10000;
inline constexpr uint32_t kHttpStatusHeadersAvailable = 0x20000;
inline constexpr uint32_t kHttpStatusReadComplete = 0x80000;
inline constexpr uint32_t kHttpStatusWriteComplete = 0x100000;
inline constexpr uint32_t kHttpStatusRequestError = 0x200000;
inline constexpr uint32_t kHttpStatusSendRequestComplete = 0x400000;

// The call that failed, in the apiCall of a REQUEST_ERROR.
inline constexpr uintptr_t kHttpApiReceiveResponse = 1;
inline constexpr uintptr_t kHttpApiQueryDataAvailable = 2;
inline constexpr uintptr_t kHttpApiReadData = 3;
inline constexpr uintptr_t kHttpApiWriteData = 4;
inline constexpr uintptr_t kHttpApiSendRequest = 5;

// The information of a REQUEST_ERROR notification.
struct HttpAsyncResult {
  uintptr_t apiCall = 0;
  uint32_t error = 0;
};

// Flags of a SECURE_FAILURE notification (its information is a uint32_t).
inline constexpr uint32_t kHttpSecureFailureInvalidCert = 0x2;
inline constexpr uint32_t kHttpSecureFailureInvalidCa = 0x8;
inline constexpr uint32_t kHttpSecureFailureCertCnInvalid = 0x10;
inline constexpr uint32_t kHttpSecureFailureCertDateInvalid = 0x20;
inline constexpr uint32_t kHttpSecureFailureChannelError = 0x80000000u;

// Options of HttpSetOption / HttpQueryOption. Time-outs are milliseconds;
// 0 and 0xFFFFFFFF mean none.
inline constexpr uint32_t kHttpOptionResolveTimeout = 2;
inline constexpr uint32_t kHttpOptionConnectTimeout = 3;
inline constexpr uint32_t kHttpOptionSendTimeout = 5;
inline constexpr uint32_t kHttpOptionReceiveTimeout = 6;
inline constexpr uint32_t kHttpOptionReceiveResponseTimeout = 7;
inline constexpr uint32_t kHttpOptionSecurityFlags = 31;
// Values of kHttpOptionSecurityFlags. libcurl checks the chain (issuer and
// dates) as one and the name apart, so either of the first two turns the
// chain check off and the third the name check.
inline constexpr uint32_t kHttpSecurityIgnoreUnknownCa = 0x100;
inline constexpr uint32_t kHttpSecurityIgnoreCertDateInvalid = 0x2000;
inline constexpr uint32_t kHttpSecurityIgnoreCertCnInvalid = 0x1000;

// HttpOpenRequest flags.
inline constexpr uint32_t kHttpFlagRefresh = 0x100;    // ask caches along the way not to answer
inline constexpr uint32_t kHttpFlagSecure = 0x800000;  // TLS
// HttpAddRequestHeaders flag.
inline constexpr uint32_t kHttpAddRequestHeaderAdd = 0x20000000;
// HttpSetCredentials target and scheme.
inline constexpr uint32_t kHttpAuthTargetServer = 0;
inline constexpr uint32_t kHttpAuthSchemeBasic = 1;
// HttpQueryHeaders information levels; add kHttpQueryFlagNumber for the
// numeric form.
inline constexpr uint32_t kHttpQueryContentLength = 5;
inline constexpr uint32_t kHttpQueryStatusCode = 19;
inline constexpr uint32_t kHttpQueryRawHeadersCrlf = 22;
inline constexpr uint32_t kHttpQueryFlagNumber = 0x20000000;

// The ceilings that keep a request's memory bounded: received body bytes
// waiting for HttpReadData (the transfer pauses above it; one network piece
// of at most kHttpReceivePieceBytes may come on top), and response head
// bytes (a longer head fails with kHttpErrorHeaderSizeOverflow). The
// piece is libcurl's receive buffer: large pieces mean fewer hand-overs to
// the reading thread, each of which may cost it a wake-up.
inline constexpr size_t kHttpMaxBufferedBodyBytes = 1024 * 1024;
inline constexpr size_t kHttpReceivePieceBytes = 256 * 1024;
inline constexpr size_t kHttpMaxHeadBytes = 256 * 1024;
// Limits of the texts the transport accepts.
inline constexpr size_t kHttpMaxHostLength = 255;
inline constexpr size_t kHttpMaxPathLength = 64 * 1024;

// The session's status callback. Called on the session's worker thread,
// or on the calling thread of HttpReceiveResponse / HttpReadData when the
// answer is already there, never with a lock of the transport held. context
// is the value given to HttpSendRequest (0 for session and connection
// handles). info: READ_COMPLETE the caller's buffer (infoLength = bytes
// read, 0 at the end of the body); REQUEST_ERROR a HttpAsyncResult;
// SECURE_FAILURE a uint32_t of flags; otherwise null. HANDLE_CLOSING is the
// last notification of a handle. The callback may call the transport except
// HttpCloseHandle on the session, which it must not close from its worker.
using HttpStatusCallback = void (*)(HttpHandle handle, uintptr_t context, uint32_t status, void *info,
                                    uint32_t infoLength);

// Opens a session and starts its worker thread. proxy and bypass matter only
// for NamedProxy: proxy is "host:port" for both schemes, or
// "http=host:port;https=host:port" (either part may be missing); bypass is
// a list of host names, domains and addresses separated by ';', ',' or
// spaces, for which no proxy is used. Null handle on failure (invalid text,
// no thread, or libcurl.so.4 cannot be loaded: the transport opens it on the
// first session, and the last error is then kHttpErrorInternal).
V2PLATFORM_API HttpHandle HttpOpen(std::string_view userAgent, HttpAccessType access, std::string_view proxy,
                                   std::string_view bypass, uint32_t flags);
// Installs the session's callback; false for a handle that is no session.
V2PLATFORM_API bool HttpSetStatusCallback(HttpHandle session, HttpStatusCallback callback);
// A connection to host and port below a session. host: a name (letters,
// digits, '-', '.', '_'), an IPv4 address, or an IPv6 literal with or
// without brackets (zone as %25zone or %zone); at most kHttpMaxHostLength
// characters. Refused with kHttpErrorInvalidUrl: spaces, control or
// non-ASCII characters, other punctuation, a malformed IPv6 literal, port 0.
// Nothing is sent or resolved here.
V2PLATFORM_API HttpHandle HttpConnect(HttpHandle session, std::string_view host, uint16_t port);
// A request below a connection. verb: an HTTP token; path: the path and
// query ("/" when empty; a leading "/" is added), at most
// kHttpMaxPathLength bytes. Spaces and control characters in path are
// refused (kHttpErrorInvalidUrl); bytes above 0x7F and '#' are sent
// percent-encoded; dot segments are sent as they are.
V2PLATFORM_API HttpHandle HttpOpenRequest(HttpHandle connection, std::string_view verb, std::string_view path,
                                          uint32_t flags);
// Sets an option of a request (before HttpSendRequest).
V2PLATFORM_API bool HttpSetOption(HttpHandle request, uint32_t option, uint32_t value);
V2PLATFORM_API bool HttpQueryOption(HttpHandle request, uint32_t option, uint32_t &value);
// Basic credentials of the server, sent with the request.
V2PLATFORM_API bool HttpSetCredentials(HttpHandle request, uint32_t target, uint32_t scheme,
                                       std::string_view user, std::string_view password);
// Adds request headers: "Name: value" lines separated by CRLF. A name that
// is no token, a line without ':', or a CR, LF or NUL inside a line refuses
// the whole text (kHttpErrorInvalidParameter): no header can be smuggled in.
V2PLATFORM_API bool HttpAddRequestHeaders(HttpHandle request, std::string_view headers, uint32_t flags);
// Starts the request with an optional body (copied). SEND_REQUEST_COMPLETE
// or REQUEST_ERROR (kHttpApiSendRequest) follows.
V2PLATFORM_API bool HttpSendRequest(HttpHandle request, const void *body, size_t bodyLength,
                                    uintptr_t context);
// Asks for the response head: HEADERS_AVAILABLE or REQUEST_ERROR
// (kHttpApiReceiveResponse) follows. Redirects are followed (at most 10;
// never from HTTPS to HTTP), so the head is that of the final response.
V2PLATFORM_API bool HttpReceiveResponse(HttpHandle request);
// After HEADERS_AVAILABLE: the status code or Content-Length as a number
// (kHttpErrorHeaderNotFound when there is none or it passes 32 bits), or
// the raw head text.
V2PLATFORM_API bool HttpQueryHeaders(HttpHandle request, uint32_t infoLevel, uint32_t &number);
V2PLATFORM_API bool HttpQueryHeaders(HttpHandle request, uint32_t infoLevel, std::string &text);
// Reads up to size body bytes into buffer, which must stay valid until the
// READ_COMPLETE or REQUEST_ERROR (kHttpApiReadData) that follows. One read
// at a time. A body cut short of its Content-Length fails with
// kHttpErrorConnectionError.
V2PLATFORM_API bool HttpReadData(HttpHandle request, void *buffer, uint32_t size);
// Closes a handle: a pending operation ends with kHttpErrorOperationCancelled,
// the transfer stops within about a millisecond, and HANDLE_CLOSING follows
// from the worker. Once this returns, nothing more is written into a buffer
// given to HttpReadData. Closing a session closes what is still open below it
// and waits for its worker; all its notifications have been delivered when
// this returns.
V2PLATFORM_API bool HttpCloseHandle(HttpHandle handle);
// Whether host would be accepted by HttpConnect (the same rules), checked
// without resolving anything.
V2PLATFORM_API bool IsValidHttpHost(std::string_view host);

// The proxy for url from a proxy auto-configuration script. No script
// engine is built in: always false with kHttpErrorAutoProxyServiceError,
// and the request goes on with its session's proxy settings.
V2PLATFORM_API bool HttpGetProxyForUrl(HttpHandle session, std::string_view url,
                                       std::string_view autoConfigUrl, std::string &proxy);
// The calling thread's error of its last failed call.
V2PLATFORM_API uint32_t HttpGetLastError();

// Diagnostics of a request: the most body bytes that waited for a read at
// once, and the body bytes received so far.
struct HttpRequestStatistics {
  size_t peakBufferedBytes = 0;
  uint64_t bodyBytesReceived = 0;
};
V2PLATFORM_API bool HttpQueryStatistics(HttpHandle request, HttpRequestStatistics &statistics);

// The current user's proxy configuration, as Windows keeps it for Internet
// Explorer: strAutoConfigUrl from the setting http.proxy_autoconfig_url;
// strProxy "http=...;https=..." from the environment's http_proxy (lower
// case only, as libcurl reads it) and https_proxy (or HTTPS_PROXY);
// strProxyBypass from no_proxy (or NO_PROXY). Empty texts where nothing is
// configured. Always true.
struct HttpProxyConfig {
  std::string strAutoConfigUrl;
  std::string strProxy;
  std::string strProxyBypass;
};
V2PLATFORM_API bool HttpGetProxyConfigForCurrentUser(HttpProxyConfig &config);

// Windows numbers of HttpDownloadFile's failures, beside those of
// WindowsErrorFromErrno.
inline constexpr uint32_t kHttpFileErrorPathNotFound = 3;   // the folder does not exist
inline constexpr uint32_t kHttpFileErrorAccessDenied = 5;   // the folder cannot be written
inline constexpr uint32_t kHttpFileErrorDiskFull = 112;     // no space left (or the quota is used up)
inline constexpr uint32_t kHttpFileErrorPipeClosed = 232;   // a pipe target's reader went away
inline constexpr uint32_t kHttpFileErrorIsDirectory = 267;  // the target is a directory

// A download's file: a new temporary file in the target's own folder,
// written through a staging block, and renamed over the target by Commit
// only. Anything else (Discard, the destructor, a failed Commit) removes
// the temporary file and leaves the target exactly as it was. The
// temporary name (".NAME.XXXXXXXX.part", created exclusively) cannot clash
// with another download running at the same time; of two downloads to one
// target the later Commit wins, each file whole. A new target gets 0666
// less the umask (the kernel applies it, and a default ACL, at creation);
// a replaced one keeps its mode (on Windows its attributes). Not
// thread-safe; move-only.
class V2PLATFORM_API HttpDownloadFile {
 public:
  // Bytes staged before they are written.
  static constexpr size_t kStagingBytes = 512 * 1024;

  HttpDownloadFile() = default;
  ~HttpDownloadFile();
  HttpDownloadFile(HttpDownloadFile &&other) noexcept;
  HttpDownloadFile &operator=(HttpDownloadFile &&other) noexcept;
  HttpDownloadFile(const HttpDownloadFile &) = delete;
  HttpDownloadFile &operator=(const HttpDownloadFile &) = delete;

  // Checks the target (a directory is refused) and creates the temporary
  // file beside it, so that a folder that is missing or cannot be written
  // fails before anything is fetched. 0 or a Windows error number.
  uint32_t Open(const std::string &target);
  bool IsOpen() const { return m_hFile.IsValid(); }
  // Room in the staging block for up to wanted bytes (at least 1; the block
  // is written out first when it is full), then Commit count of them.
  uint32_t Prepare(size_t wanted, uint8_t *&room, size_t &size);
  uint32_t CommitStaged(size_t count);
  uint32_t Write(const void *data, size_t count);
  // Writes out what is staged.
  uint32_t Flush();
  // Cuts the content back to size bytes (at most Size()).
  uint32_t Truncate(uint64_t size);
  // Bytes written and staged.
  uint64_t Size() const { return m_uWritten + m_uStaged; }
  // Flushes, gives the file its mode, closes it and renames it over the
  // target. 0 or a Windows error number (the temporary file is gone then).
  uint32_t Commit();
  // Removes the temporary file.
  void Discard();
  const std::string &TemporaryPath() const { return m_strTemporary; }

 private:
  // The system's part of Flush and Truncate: writes all of count bytes to
  // the file, and cuts the written content back to size (below
  // m_uWritten). 0 or a Windows error number.
  uint32_t WriteOut(const uint8_t *data, size_t count);
  uint32_t CutWrittenTo(uint64_t size);

  std::string m_strTarget;
  std::string m_strTemporary;
  UniqueNativeHandle m_hFile;  // the temporary file, or the device written in place
  bool m_bReplacing = false;
  bool m_bDirect = false;  // a device or pipe, written in place
  uint32_t m_uTargetMode = 0;
  std::unique_ptr<uint8_t[]> m_upStaging;
  size_t m_uStaged = 0;
  uint64_t m_uWritten = 0;
};

// The head of an HTTP/1.x response, fed one line at a time (with or without
// its CRLF), as libcurl's header callback gives them. A status line starts
// a block; an empty line ends it. Interim blocks (1xx) and earlier blocks
// (redirects) are replaced by the next status line. Bounded: a block over
// kHttpMaxHeadBytes, all blocks together over 4 times that, or more than
// kMaxBlocks blocks give TooLarge.
class V2PLATFORM_API HttpResponseHead {
 public:
  static constexpr size_t kMaxBlocks = 32;

  enum class LineResult {
    Continue,       // a line of the block was taken
    BlockComplete,  // the empty line ended a block (see IsFinal)
    Invalid,        // not a status line where one must be, or a malformed line
    TooLarge,
  };

  LineResult AddLine(std::string_view line);
  void Reset();

  // A block has been ended by its empty line.
  bool IsComplete() const { return m_bComplete; }
  // Complete and not an interim (1xx) answer.
  bool IsFinal() const { return m_bComplete && (m_uStatus < 100 || m_uStatus > 199); }
  uint32_t StatusCode() const { return m_uStatus; }
  // The Content-Length of the current block: none when absent, malformed,
  // or given twice with different values.
  std::optional<uint64_t> ContentLength() const;
  // The value of the first field called name (ASCII case ignored), trimmed.
  std::optional<std::string> FieldValue(std::string_view name) const;
  // The block's lines, each ending in CRLF, and the empty line.
  const std::string &RawText() const { return m_strRaw; }
  size_t Blocks() const { return m_uBlocks; }

 private:
  LineResult StartBlock(std::string_view line);
  LineResult AddField(std::string_view line);
  void NoteContentLength(std::string_view value);

  std::string m_strRaw;
  uint32_t m_uStatus = 0;
  bool m_bInBlock = false;
  bool m_bComplete = false;
  bool m_bLengthConflict = false;
  std::optional<uint64_t> m_ouContentLength;
  size_t m_uBlocks = 0;
  size_t m_uTotalBytes = 0;
};

}  // namespace platform
