// VHttp: the library's HTTP and HTTPS client. One request at a time runs
// asynchronously on the HTTP transport while the calling thread waits,
// bounded by the caller's time limit and stop event; downloads and posts
// can remember per host, in the current user's registry, which protocol
// last worked. Also the URL text operations of the client and the progress
// sink that receives download percentages.
#pragma once

#include <v2coms/export.h>
#include <v2coms/vhttp_sink.h>
#include <v2util/bytebuffer.h>
#include <v2util/criticalresource.h>
#include <v2util/cvstring.h>

#include <cstdint>
#include <map>
#include <memory>

// The protocol of a request; the remembered-protocol loop walks exactly
// these two values.
enum HTTP_DOWNLOAD_PROTOCOLS : int32_t {
  PROTOCOL_HTTP = 0,   // port 80
  PROTOCOL_HTTPS = 1,  // port 443, TLS
};

// The result of a request.
enum HTTP_REQ_STATUS : int32_t {
  HTTP_REQ_OK = 0,            // the body was read to its end
  HTTP_REQ_FAILED = 1,        // stopped, timed out, a transport failure, or a status other than 200
  HTTP_REQ_UNAUTHORIZED = 2,  // the server answered 401
};

// Receives download progress: what the progress window of the Windows
// library got as message 0x80C9 (WM_APP + 0xC9) with the percentage as its
// first parameter and 1 as its second. Called on the thread that runs the
// request, only when the whole percentage grew.
class V2COMS_API VHttpProgressSink {
 public:
  static constexpr uint32_t kProgressMessage = 0x80C9;

  virtual ~VHttpProgressSink();
  // percent: 1 to 100 (more only when the server sends more than its
  // Content-Length announced).
  virtual void OnDownloadProgress(int32_t percent) = 0;
};

struct WINHTTP_REQUEST_CONTEXT;
class VHttpRequestMachine;

// One object runs one request at a time; separate objects may run requests
// on separate threads at once. Nothing throws out of it: every failure is
// HTTP_REQ_FAILED (or false), and exceptions raised inside are reported
// through VimorException's exception-debug facility only.
//
// Texts: host is a name, an IPv4 address or an IPv6 literal (a bare one is
// put in brackets before connecting; "fe80::1%4" becomes "[fe80::1%254]");
// path is the path and query without or with its leading "/". Hosts and
// paths with spaces or control characters, hosts over 255 characters and
// malformed IPv6 literals fail before anything is sent. Headers are
// "Name: value" lines separated by CRLF; a CR or LF inside a line fails the
// request. User and password are used only when both are given (Basic).
// Responses are appended to the caller's buffer (what was read stays there
// after a failure), or handed block by block to the caller's sink
// (VHttpResponseSink); a body held in a buffer that would pass the
// buffer's ceiling or the setting http.max_memory_body fails (error 8).
// Before a remembered-protocol operation tries the other protocol, the
// buffer or sink is cut back to where it stood when the call began; after
// the last attempt, what arrived stays.
class V2COMS_API VHttp {
 public:
  static constexpr uint32_t kInfinite = 0xFFFFFFFFu;
  // Body bytes asked for per read into a ByteBuffer; a sink says its own
  // (VHttpResponseSink::BlockBytes).
  static constexpr uint32_t kReadPieceBytes = VHttpResponseSink::kDefaultBlockBytes;
  // The connect, receive-response, receive, resolve and send time-outs.
  static constexpr uint32_t kPhaseTimeoutMs = 300000;
  // How long closing one handle may take.
  static constexpr uint32_t kCloseHandleTimeoutMs = 16000;

  // stopEvent: the caller's stop event (the address of the library's event
  // object) or null; not owned, it must outlive the requests. progress: the
  // sink of download percentages or null; not owned. No time limit.
  VHttp(void *stopEvent, VHttpProgressSink *progress);
  // timeoutMs bounds each request as a whole, from its start; kInfinite:
  // no limit.
  VHttp(void *stopEvent, uint32_t timeoutMs, VHttpProgressSink *progress);

  // Read the body whatever the status code.
  void SetIgnoreHTTPErrors(bool ignore) { m_bIgnoreHTTPErrors = ignore; }
  // The status code of the last response; 200 before any.
  uint32_t GetStatusCode() const { return m_dwStatusCode; }
  // Whether the last request received a response head, so that
  // GetStatusCode is the server's answer and not the initial 200.
  bool HasResponseStatus() const { return m_bResponseReceived; }
  // Connect to this TCP port instead of the protocol's own (80 for HTTP,
  // 443 for HTTPS); 0 puts the protocol's own back. Applies to every
  // operation and to both attempts of the remembering ones.
  void SetServerPort(uint16_t port) { m_uServerPort = port; }
  uint16_t GetServerPort() const { return m_uServerPort; }
  // Why the last request failed, as a WinHTTP number: 12002 timed out,
  // 12004 internal (also when the HTTP transport library cannot be
  // loaded), 12005 invalid URL, 12007 name not resolved, 12017 stopped,
  // 12029 cannot connect (refused, or no route to the server), 12030
  // connection broken, 12152 invalid server response, 12156 more than 10
  // redirections or one from HTTPS to HTTP, 12175 TLS or certificate
  // failure, 12183 a response head longer than the transport takes, 8 a
  // body past the memory limit, or the sink's own code. 0 when it succeeded
  // or ended on its status code (GetStatusCode tells that one).
  uint32_t GetLastErrorCode() const { return m_dwLastError; }
  // For HTTPS: accept a certificate whose issuer is unknown, whose dates
  // are invalid or whose name does not match. Off after construction.
  void SetAcceptUnverifiedCertificates(bool accept) { m_bAcceptUnverifiedCertificates = accept; }

  // GET host/path with the given protocol. noProxy: connect straight to
  // the server whatever the user's proxy settings.
  HTTP_REQ_STATUS DownloadHttpContent(const CVString &host, const CVString &path, ByteBuffer &response,
                                      bool noProxy, const WCHAR *user, const WCHAR *password,
                                      HTTP_DOWNLOAD_PROTOCOLS protocol);
  // GET with the protocol remembered for host (HTTPS when none), then the
  // other one when that fails; the one that succeeded is remembered under
  // "HTTP_DOWNLOAD_PROTOCOLS". Returns the last attempt's result.
  HTTP_REQ_STATUS DownloadHttpContent(const CVString &host, const CVString &path, ByteBuffer &response,
                                      bool noProxy, const WCHAR *user, const WCHAR *password);
  // The same two, handing the body to sink as it arrives.
  HTTP_REQ_STATUS DownloadHttpContent(const CVString &host, const CVString &path, VHttpResponseSink &sink,
                                      bool noProxy, const WCHAR *user, const WCHAR *password,
                                      HTTP_DOWNLOAD_PROTOCOLS protocol);
  HTTP_REQ_STATUS DownloadHttpContent(const CVString &host, const CVString &path, VHttpResponseSink &sink,
                                      bool noProxy, const WCHAR *user, const WCHAR *password);
  // POST body with extra headers (empty: none). bypass: honour the user's
  // proxy bypass list. True when the result was HTTP_REQ_OK.
  bool PostToServer(const CVString &host, const CVString &path, const CVString &headers,
                    const ByteBuffer &body, ByteBuffer &response, const WCHAR *user, const WCHAR *password,
                    HTTP_DOWNLOAD_PROTOCOLS protocol, bool bypass);
  // The same with the protocol remembered under "HTTP_POST_PROTOCOLS".
  bool PostToServer(const CVString &host, const CVString &path, const CVString &headers,
                    const ByteBuffer &body, ByteBuffer &response, const WCHAR *user, const WCHAR *password,
                    bool bypass);
  // GET with extra headers.
  bool GetFromServer(const CVString &host, const CVString &path, const CVString &headers,
                     ByteBuffer &response, const WCHAR *user, const WCHAR *password,
                     HTTP_DOWNLOAD_PROTOCOLS protocol, bool bypass);
  // The remembering download of a full URL ("http://host/path",
  // "https://host/path" or "host/path"). Neither the URL's scheme nor
  // protocol chooses the protocol: the remembered one does.
  bool DownloadHttpContentToByteBufferUsingFullURL(const CVString &url, bool noProxy, const WCHAR *user,
                                                   const WCHAR *password, HTTP_DOWNLOAD_PROTOCOLS protocol,
                                                   ByteBuffer &response);
  // The same, streaming the body into a temporary file in fileName's
  // folder that replaces fileName only on success (VHttpFileSink): a
  // failure leaves an existing file as it was. A folder that is missing or
  // cannot be written, or a fileName that is a directory, fails before
  // anything is fetched (GetLastErrorCode: 3, 5, 267; 112 a full disk).
  bool DownloadHttpContentToFileUsingFullURL(const CVString &url, const CVString &fileName, bool noProxy,
                                             const WCHAR *user, const WCHAR *password,
                                             HTTP_DOWNLOAD_PROTOCOLS protocol);

  // Escapes "_", "&", "=", "?", "/" and ":" (in that order) as "__x"
  // followed by the character, so that a parameter value survives URL
  // parsing; returns the number of replacements. Thread-safe.
  static int UnderscoreEncodeStringForUseAsUrlParameter(CVString &text);

 private:
  friend class VHttpRequestMachine;
  friend class VHttpTestPeer;

  // host = the text after the scheme up to the first "/", path = the text
  // after that "/".
  void SplitFullUrlIntoParts(CVString url, CVString &host, CVString &path) const;
  // The underscore escapes of the query back as percent escapes.
  static int ConvertUnderscoreEncodingToPercentEncoding(CVString &text);
  // Re-encodes path (leading "/", query escapes); false leaves it unchanged.
  bool EncodeUrlPathAndExtraInfo(const CVString &host, HTTP_DOWNLOAD_PROTOCOLS protocol,
                                 CVString &path) const;

  // The remembered-protocol loop over InternalHttpRequest; the first
  // catches what the second might throw.
  HTTP_REQ_STATUS RememberedProtocolRequest(const CVString &keyName, const char16_t *functionName,
                                            const CVString &host, const CVString &path, const char16_t *verb,
                                            const CVString *headers, const ByteBuffer *body,
                                            VHttpResponseSink &response, bool noProxy, const WCHAR *user,
                                            const WCHAR *password, bool bypass);
  HTTP_REQ_STATUS RememberedProtocolLoop(const CVString &keyName, const char16_t *functionName,
                                         const CVString &host, const CVString &path, const char16_t *verb,
                                         const CVString *headers, const ByteBuffer *body,
                                         VHttpResponseSink &response, bool noProxy, const WCHAR *user,
                                         const WCHAR *password, bool bypass);
  HTTP_REQ_STATUS InternalHttpRequest(const CVString &host, const CVString &path, const char16_t *verb,
                                      const CVString *headers, const ByteBuffer *body,
                                      VHttpResponseSink &response, bool noProxy, const WCHAR *user,
                                      const WCHAR *password, HTTP_DOWNLOAD_PROTOCOLS protocol, bool bypass);
  // Waits for wantedEvent, the stop event or shutdownEvent (null: not
  // waited for), until the request's deadline; true only when wantedEvent
  // ended the wait. The events are the library's event objects.
  bool BlockOnEvent(void *wantedEvent, void *shutdownEvent) const;
  // Milliseconds left of the request's limit; kInfinite without one.
  uint32_t CalculateMaximumTimeToBlockOnWaitCall() const;

  // The transport's status callback (any thread).
  static void Asynch_Http_Callback(uintptr_t handle, uintptr_t context, uint32_t status, void *info,
                                   uint32_t infoLength);
  // Closes handle and waits up to limitMs for its closing notification;
  // name is for diagnostics only.
  static void CloseInternetHandleSafely(uintptr_t handle, WINHTTP_REQUEST_CONTEXT &context, uint32_t limitMs,
                                        const char16_t *name);
  static void AddHandleToMap(uintptr_t handle, const std::shared_ptr<WINHTTP_REQUEST_CONTEXT> &context);
  static void RemoveHandleFromMap(uintptr_t handle);

  void *m_hStopEvent;
  uint32_t m_dwTimeoutMs;
  VHttpProgressSink *m_hProgressWnd;
  uint32_t m_dwContentLength;
  uint32_t m_dwRequestStartTick;
  int32_t m_nLastProgressPercent;
  bool m_bIgnoreHTTPErrors;
  uint32_t m_dwStatusCode;
  uint32_t m_dwLastError;
  bool m_bAcceptUnverifiedCertificates;
  bool m_bResponseReceived;
  uint16_t m_uServerPort;

  // Transport handle -> context of the request that made it, for
  // notifications that carry no context. Guarded by
  // m_scVHttpHandleMapResource ("VHttpHandleMap").
  static std::map<uintptr_t, std::shared_ptr<WINHTTP_REQUEST_CONTEXT>> m_smapHandleToContextMap;
  static CriticalResource m_scVHttpHandleMapResource;
};
