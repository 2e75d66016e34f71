// VCloudPrintAPI: the client of the cloud print service for one printer
// queue. It leads a user through the service's sign-in dialogue (an e-mail
// lookup, then the service's forms, ending in a user token), stores and
// restores the signed-in state as an encrypted blob, and submits print
// jobs: the service's configuration, job creation and part upload.
#pragma once

#include <v2coms/cloudrecords.h>
#include <v2coms/export.h>
#include <v2util/bytebuffer.h>
#include <v2util/cvstring.h>

#include <cstddef>
#include <cstdint>
#include <vector>

class VCloudPrintAPITestPeer;

// Every exchange is one HTTPS request through VHttp, bounded by the job
// time-out; every operation that talks to the service blocks and catches
// every exception (false). An instance has no lock: one thread at a time.
// No error-store code is set.
//
// Settings: the built-in login service is
//   https://<cloud.login_host>/CommonLoginService.svc/EmailLookup/email
// and every request carries the "Appid" cloud.application_id and the user
// agent "Vimor Print Driver/<driver.version>". Per printer, the machine
// registry key Software\Vimor\PrinterDriver\V5.0\<printer>\Cloud Printing
// may hold "CommonLoginService" (string), "CompanyId" (string) and
// "CloudTimeout" (seconds).
//
// Replies from the service are untrusted: a reply larger than
// kMaxReplyBytes is not read; a reply that begins like a known document
// but is not well-formed XML counts as unrecognised (the unusable-reply
// alert), so it changes nothing; at most kMaxFormGroups groups of
// kMaxGroupFields fields, kMaxJobParts parts and kMaxMimeTypes types are
// taken from one reply. A token, file name or MIME type with a control
// character (which would break or add a header line) sends nothing.
class V2COMS_API VCloudPrintAPI {
 public:
  // Where the dialogue stands.
  enum E_STATE : int32_t {
    E_STATE_RESET = 0,           // nothing asked yet
    E_STATE_EMAIL_FORM = 1,      // the e-mail form is out
    E_STATE_SERVICE_FORM = 2,    // a form of the service is out
    E_STATE_SIGNED_IN = 3,       // a valid token is held
    E_STATE_CONFIGURATION = 4,   // fetching the service's configuration
    E_STATE_CREATE_JOB = 5,      // creating a job
    E_STATE_ADD_JOB_PART = 6,    // uploading a job part
    E_STATE_PASSWORD_RESET = 7,  // a password reset was asked for
  };
  // Which field UpdateCloudAPIResponse writes; other values write nothing.
  enum E_FIELD : int32_t {
    E_FIELD_DICTIONARY_VALUE = 1,
    E_FIELD_PLACEHOLDER = 2,
  };

  static constexpr uint32_t kMinJobTimeoutSeconds = 30;
  static constexpr uint32_t kMaxJobTimeoutSeconds = 0xFFFF;
  static constexpr uint32_t kMaxReplyBytes = 1024u * 1024u;
  static constexpr size_t kMaxFormGroups = 64;
  static constexpr size_t kMaxGroupFields = 64;
  static constexpr size_t kMaxJobParts = 256;
  static constexpr size_t kMaxMimeTypes = 256;

  // printerName: the print queue (selects the per-printer settings; may be
  // blank). timeoutSeconds: the job time-out asked for, used when the
  // printer has no "Cloud Printing" key, raised to 30 and cut to 65535.
  VCloudPrintAPI(const CVString &printerName, uint32_t timeoutSeconds);
  // The same; loginServiceUrl and companyId are used when the printer's
  // settings give none (blank: the built-in URL, no company id).
  VCloudPrintAPI(const CVString &printerName, const CVString &loginServiceUrl, const CVString &companyId,
                 uint32_t timeoutSeconds);
  VCloudPrintAPI(const VCloudPrintAPI &other);
  VCloudPrintAPI &operator=(const VCloudPrintAPI &other);
  ~VCloudPrintAPI();

  // Back to the start: state 0, not signed in, the response, token and job
  // invalidated, no parts or types, HTTP status 200, e-mail dictionary name
  // "email"; the e-mail address is emptied only with clearEmailAddress.
  // The printer, company id, login service URL and time-out stay.
  void Invalidate(bool clearEmailAddress);

  // ---- The sign-in dialogue ----

  // The current step, by reference (valid while this object lives). In
  // state 0 or 3 the e-mail form is built first (state 1). Every call
  // unescapes the XML entities of the visible fields' values once more.
  VCloudAPIResponse &GetVCloudAPIResponse();
  // The current step as it stands, with the alert of the last exchange;
  // unlike GetVCloudAPIResponse it changes nothing.
  const VCloudAPIResponse &GetCurrentResponse() const { return m_Response; }
  // Writes value into the DictionaryValue (E_FIELD_DICTIONARY_VALUE) or
  // PlaceHolder (E_FIELD_PLACEHOLDER) of the first field of response named
  // name exactly (only visible fields with visibleOnly). True when such a
  // field was found.
  bool UpdateCloudAPIResponse(VCloudAPIResponse &response, const CVString &name, const CVString &value,
                              E_FIELD field, bool visibleOnly);
  // Sends the filled-in form of the current step: the e-mail lookup in
  // state 1, the form post in the other states; false in state 0 or 3
  // (the internal response is then emptied). On success the current step
  // is the service's next form (IsAuthenticated false) or the token
  // (IsAuthenticated true); on failure the step stays and the response
  // may hold an alert (HaveAlertMessage).
  bool SendToServer(VCloudAPIResponse &response);
  // Asks the response's password-reset URL (state 7).
  bool ResetPassword(VCloudAPIResponse &response);
  // A valid token is held and the state is 3.
  bool IsAuthenticated() const { return m_bAuthenticated && m_eState == E_STATE_SIGNED_IN; }
  // The state is not 0.
  bool IsResponseValid() const { return m_eState != E_STATE_RESET; }
  CVString GetAssociatedEmailAddress() const { return m_strEmailAddress; }
  // The token's expiration in the local time zone ("2024-3-7 9:05:00 AM").
  CVString GetExpirationTime() const { return m_Token.GetFriendlyExpirationTime(); }
  // The HTTP status of the last exchange; 200 after a reset, 401 after a
  // failed restore.
  uint32_t GetHttpStatus() const { return m_dwHttpStatus; }

  // ---- The stored sign-in ----

  // Re-validates the token (expiry checked; state 3 when valid) and
  // returns the encrypted sign-in blob (format "1.1", for this user only),
  // or an empty buffer when the token is not valid or encryption failed.
  ByteBuffer GetEncryptedUserTokenData();
  // Resets, then restores a blob of GetEncryptedUserTokenData. True, and
  // signed in, when it decrypts, is well formed (version 1.1 or above, the
  // strings complete within the data, a token blob "1.0") and its token is
  // valid (checkExpiry: with at least 10 minutes left). A valid blob with
  // an invalid token keeps only the e-mail address. Every failure leaves
  // the client reset with HTTP status 401.
  bool RestoreEncryptedUserTokenData(const ByteBuffer &blob, bool checkExpiry);
  // "CloudUserTokenData": the name under which callers store the blob.
  static CVString GetPersistedDataName();

  // ---- Jobs ----

  // Creates a job named jobName for the document fileName (state 5). True
  // when the service answered with the job (GetJob).
  bool CreateJob(const CVString &fileName, const CVString &jobName);
  // Uploads the whole file at path as a part of the last created job
  // (state 6). True when the service answered with the job's parts
  // (GetJobParts).
  bool SendJob(const CVString &path);
  // Whether documents with this file-name extension (no dot) are accepted:
  // fetches the configuration once; every extension when it lists no
  // types; false when the fetch failed.
  bool IsMimeTypeSupported(const CVString &extension);
  // The MIME type the configuration gives the file's extension, or
  // "application/raw".
  CVString GetMimeTypeOfFile(const CVString &fileName);
  CVString GetJobName() const { return m_Job.GetJobName(); }
  // The job's submission date in the local time zone.
  CVString GetJobSubmissionTime() const { return m_Job.GetFriendlySubmissionDate(); }
  // The last created job (with its JobId and ConfirmationPin) and the
  // parts of the last upload.
  const VCloudAPIJob &GetJob() const { return m_Job; }
  const std::vector<VCloudAPIJobPart> &GetJobParts() const { return m_vJobParts; }

  // The resolved settings.
  const CVString &GetLoginServiceURL() const { return m_strLoginServiceURL; }
  const CVString &GetCompanyId() const { return m_strCompanyId; }
  uint32_t GetJobTimeoutSeconds() const { return m_dwJobTimeout; }

 private:
  friend class VCloudPrintAPITestPeer;

  // The job requests that go to the token's primary or secondary URL.
  enum class JobRequest { Configuration, CreateJob, AddJobPart };

  void SetCurrentState(E_STATE state) { m_eState = state; }
  E_STATE GetCurrentState() const { return m_eState; }

  // Settings.
  CVString GenerateRegKeyPath() const;
  CVString GetCommonLoginServicesURL(const CVString &callerValue) const;
  CVString GetCompanyIdPreConfig(const CVString &callerValue) const;
  uint32_t GetJobTimeout(uint32_t seconds) const;
  static void SplitServiceURL(const CVString &url, CVString &host, CVString &path);

  // The dialogue.
  void SetupEmailVCloudAPIResponse();
  void PersistEmailAddress(const VCloudAPIResponse &response);
  bool ValidateEmailAddress(const VCloudAPIResponse &response);
  bool PostCloudResponseToServer(const VCloudAPIResponse &response);
  bool ConvertToXML(const VCloudAPIResponse &response, ByteBuffer &body) const;

  // The exchanges: reply emptied first and bounded by kMaxReplyBytes;
  // the HTTP status recorded. A GET is true when VHttp succeeded (error
  // pages included); a POST only with status 200. A blank host, an empty
  // body or a header value with a control character sends nothing.
  bool GetDataFromServer(const CVString &host, const CVString &path, ByteBuffer &reply);
  bool PostDataToServer(const CVString &url, const ByteBuffer &body, ByteBuffer &reply);
  bool Exchange(const CVString &host, const CVString &path, const CVString &headers, const ByteBuffer *body,
                ByteBuffer &reply);
  // The request headers of a GET, of a form POST, of a job creation and
  // of a part upload; empty when a value would break a header line.
  CVString GetRequestHeaders() const;
  CVString FormPostHeaders() const;
  CVString CreateJobHeaders() const;
  CVString AddJobPartHeaders(const CVString &contentType) const;
  // The alert of an empty, unrecognised or malformed reply.
  void SetUnusableReplyAlert();

  // The replies.
  bool ProcessXMLResponse(const ByteBuffer &reply);
  bool ProcessAuthenticationResponse(const ByteBuffer &reply);
  bool ProcessTokenResponse(const ByteBuffer &reply);
  bool ProcessErrorResponse(const ByteBuffer &reply);
  bool ProcessJobResponse(const ByteBuffer &reply);
  bool ProcessJobPartResponse(const ByteBuffer &reply);
  bool ProcessSystemConfigurationResponse(const ByteBuffer &reply);
  static bool ConvertToBool(CVString text);
  static UIParam::E_KEYBOARDTYPE ConvertToKeyboardType(const CVString &text);

  // The token.
  bool IsTokenValid(bool checkExpiry);
  void InvalidateUserToken();

  // Jobs.
  bool GetConfiguration();
  bool RequestWithUrlChoice(JobRequest request, const ByteBuffer *body, ByteBuffer &reply);
  bool RunJobRequest(JobRequest request, const CVString &baseUrl, const ByteBuffer *body, ByteBuffer &reply);

  VCloudUserToken m_Token;
  VCloudAPIResponse m_Response;
  VCloudAPIJob m_Job;
  std::vector<VCloudAPIJobPart> m_vJobParts;
  std::vector<VCloudAPIMimeType> m_vSupportedMimeTypes;
  E_STATE m_eState = E_STATE_RESET;
  bool m_bAuthenticated = false;
  bool m_bUsePrimaryURL = true;
  bool m_bConfigurationNeeded = true;
  CVString m_strEmailDictionaryName;
  CVString m_strEmailAddress;
  CVString m_strCompanyId;
  CVString m_strLoginServiceURL;
  CVString m_strPrinterName;
  uint32_t m_dwJobTimeout = kMinJobTimeoutSeconds;
  uint32_t m_dwHttpStatus = 200;
};
