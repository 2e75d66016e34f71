// The value records of the cloud print client: the user token with its
// storable blob, the alert message, one sign-in step with its form fields,
// the job, the job part and the document (MIME) type.
#pragma once

#include <v2coms/export.h>
#include <v2util/bytebuffer.h>
#include <v2util/cvstring.h>
#include <v2util/utctime.h>

#include <cstddef>
#include <cstdint>
#include <vector>

// The sign-in token of one user, as the cloud service issued it.
// A plain value; one thread at a time per instance.
class V2COMS_API VCloudUserToken {
 public:
  // The clock of every cloud record and of the client's validity checks
  // (seconds since 1970). Null restores the system clock. Process-wide and
  // thread-safe; meant for tests.
  using TimeSource = int64_t (*)();
  static void SetTimeSource(TimeSource source);
  // The current time of that clock.
  static UtcTime CurrentTime();

  // A token must have at least this many seconds of life left to pass the
  // expiry check.
  static constexpr int32_t kMinimumSecondsLeft = 600;
  // The version text that begins a token blob.
  static constexpr char kBlobVersion[] = "1.0";

  // Empty strings, both times now.
  VCloudUserToken();
  VCloudUserToken(const VCloudUserToken &other);
  VCloudUserToken &operator=(const VCloudUserToken &other);
  ~VCloudUserToken();

  CVString GetPrimaryURL() const { return PrimaryURL; }
  CVString GetSecondaryURL() const { return SecondaryURL; }
  CVString GetUserTokenData() const { return UserTokenData; }
  void SetPrimaryURL(const CVString &url) { PrimaryURL = url; }
  void SetSecondaryURL(const CVString &url) { SecondaryURL = url; }
  void SetUserToken(const CVString &token) { UserTokenData = token; }

  UtcTime GetCreationTime() const { return CreationTime; }
  UtcTime GetExpirationTime() const { return ExpirationTime; }
  // ISO 8601 text (a text without a zone is UTC); a text that does not
  // parse leaves the time unchanged.
  void SetCreationTime(const CVString &iso8601);
  void SetExpirationTime(const CVString &iso8601);
  // The time in the local time zone as "2024-3-7 9:05:00 AM".
  CVString GetFriendlyCreationTime() const;
  CVString GetFriendlyExpirationTime() const;

  // Seconds from now to the expiration time; negative once expired
  // (saturated to the 32-bit range).
  int32_t GetNumberOfSecondsTilExpiration() const;
  // The token text is not blank, one of the URLs is not blank, and with
  // checkExpiry at least kMinimumSecondsLeft seconds of life are left.
  bool IsTokenValid(bool checkExpiry) const;
  // Empty strings, both times now.
  void Invalidate();

  // The blob: "1.0", PrimaryURL, SecondaryURL, CreationTime,
  // ExpirationTime (ISO 8601) and UserTokenData, each as 8-bit text
  // followed by one 0 byte, nothing else.
  ByteBuffer GetUserTokenDataBlob() const;
  // Reads a blob of length bytes at data. The token is invalidated first,
  // so a refused blob leaves an invalidated token. Refused (false): null
  // data, a first string other than "1.0", or fewer than six complete
  // 0-terminated strings within length (nothing past length is read).
  // Bytes after the sixth string are ignored. Times that do not parse stay
  // at the current time. Validity is not checked: call IsTokenValid.
  bool ReconstructToken(const uint8_t *data, size_t length);
  bool ReconstructToken(const ByteBuffer &blob) {
    return ReconstructToken(blob.getLpbyte(), blob.getDword());
  }

  CVString PrimaryURL;
  CVString SecondaryURL;
  UtcTime CreationTime;
  UtcTime ExpirationTime;
  CVString UserTokenData;
};

// An alert for the user.
class V2COMS_API VCloudAPIMessage {
 public:
  // Empty message and code; the title is the cloud title text (1021).
  VCloudAPIMessage();
  VCloudAPIMessage(const VCloudAPIMessage &other);
  VCloudAPIMessage &operator=(const VCloudAPIMessage &other);
  ~VCloudAPIMessage();

  void SetAlertMessage(const CVString &message) { AlertMessage = message; }
  void SetAlertTitle(const CVString &title) { AlertTitle = title; }
  void SetErrorCode(const CVString &code) { ErrorCode = code; }
  CVString GetAlertTitle() const { return AlertTitle; }
  // Both the message and the title are not empty.
  bool HaveAlertMessage() const;
  // The message, followed by " (code)" when the error code is not blank.
  CVString GetFormattedAlertMessage() const;
  void Invalidate();

  CVString AlertMessage;
  CVString AlertTitle;
  CVString ErrorCode;

 private:
  friend class VCloudAPIResponse;
  CVString GetRawErrorMessage() const { return AlertMessage; }
  CVString GetErrorCode() const { return ErrorCode; }
};

// One input field of a sign-in form.
class V2COMS_API UIParam {
 public:
  // The kind of on-screen keyboard wanted; the library makes 3 (its own
  // e-mail field) and 5 (every other field). Other values are the
  // caller's to interpret.
  enum E_KEYBOARDTYPE : int32_t {
    E_KEYBOARDTYPE_EMAIL = 3,
    E_KEYBOARDTYPE_DEFAULT = 5,
  };

  UIParam();
  UIParam(const UIParam &other);
  UIParam &operator=(const UIParam &other);
  ~UIParam();

  CVString Description;
  CVString DictionaryName;   // key under which the value is posted back
  CVString DictionaryValue;  // pre-filled by the service or entered by the user
  bool IsRequired = false;   // required fields are posted back
  bool IsSecure = false;     // a secret (password) field
  bool IsVisible = false;    // shown to the user; visible fields are posted back
  E_KEYBOARDTYPE KeyboardType = E_KEYBOARDTYPE_DEFAULT;
  CVString Label;
  CVString PlaceHolder;
};

// A titled group of form fields, in document order.
class V2COMS_API UIParamGroup {
 public:
  UIParamGroup();
  UIParamGroup(const UIParamGroup &other);
  UIParamGroup &operator=(const UIParamGroup &other);
  ~UIParamGroup();

  CVString Description;
  std::vector<UIParam> UIParams;
};

// One step of the sign-in dialogue: the form to show and where it goes.
class V2COMS_API VCloudAPIResponse {
 public:
  VCloudAPIResponse();
  VCloudAPIResponse(const VCloudAPIResponse &other);
  VCloudAPIResponse &operator=(const VCloudAPIResponse &other);
  ~VCloudAPIResponse();

  void SetAlertMessage(const CVString &message) { Message.SetAlertMessage(message); }
  void SetAlertTitle(const CVString &title) { Message.SetAlertTitle(title); }
  void SetErrorCode(const CVString &code) { Message.SetErrorCode(code); }
  CVString GetAlertTitle() const { return Message.GetAlertTitle(); }
  bool HaveAlertMessage() const { return Message.HaveAlertMessage(); }
  // The formatted alert (message and error code).
  CVString GetAlertMessage() const { return Message.GetFormattedAlertMessage(); }
  void InvalidateAlertMessage() { Message.Invalidate(); }
  // Both flags false, strings empty, no groups, the message invalidated.
  void Invalidate();

  VCloudAPIMessage Message;
  CVString Description;
  bool IsStep = false;
  bool IsThirdPartyAuthentication = false;
  CVString ServiceURL;  // where the filled-in form of this step is posted
  CVString PasswordResetURL;
  CVString PasswordResetLabel;
  std::vector<UIParamGroup> UIParamGroups;
};

// A job created on the service.
class V2COMS_API VCloudAPIJob {
 public:
  // Empty strings, submission date now.
  VCloudAPIJob();
  VCloudAPIJob(const VCloudAPIJob &other);
  VCloudAPIJob &operator=(const VCloudAPIJob &other);
  ~VCloudAPIJob();

  CVString GetConfirmationPin() const { return ConfirmationPin; }
  CVString GetJobClient() const { return JobClient; }
  CVString GetJobId() const { return JobId; }
  CVString GetJobName() const { return JobName; }
  CVString GetFileName() const { return FileName; }
  void SetConfirmationPin(const CVString &pin) { ConfirmationPin = pin; }
  void SetJobClient(const CVString &client) { JobClient = client; }
  void SetJobId(const CVString &id) { JobId = id; }
  void SetJobName(const CVString &name) { JobName = name; }
  void SetFileName(const CVString &name) { FileName = name; }
  UtcTime GetSubmissionDate() const { return SubmissionDate; }
  // ISO 8601 text; a text that does not parse leaves the date unchanged.
  void SetSubmissionDate(const CVString &iso8601);
  // The date in the local time zone, formatted as the token's times.
  CVString GetFriendlySubmissionDate() const;
  void Invalidate();

  CVString ConfirmationPin;
  CVString JobClient;
  CVString JobId;
  CVString JobName;
  CVString FileName;
  UtcTime SubmissionDate;
};

// A document type the service accepts.
class V2COMS_API VCloudAPIMimeType {
 public:
  VCloudAPIMimeType();
  VCloudAPIMimeType(const VCloudAPIMimeType &other);
  VCloudAPIMimeType &operator=(const VCloudAPIMimeType &other);
  ~VCloudAPIMimeType();

  CVString GetFileExtension() const { return FileExtension; }
  CVString GetMimeTypeId() const { return MimeTypeId; }
  CVString GetMimeTypeValue() const { return MimeTypeValue; }
  bool GetSupportedType() const { return SupportedType; }
  void SetFileExtension(const CVString &extension) { FileExtension = extension; }
  void SetMimeTypeId(const CVString &id) { MimeTypeId = id; }
  void SetMimeTypeValue(const CVString &value) { MimeTypeValue = value; }
  void SetSupportedType(bool supported) { SupportedType = supported; }
  void Invalidate();

  CVString FileExtension;  // without the dot, e.g. "pdf"
  CVString MimeTypeId;
  CVString MimeTypeValue;  // sent as the part's Content-Type
  bool SupportedType = false;
};

// One uploaded part of a job, as the service reports it.
class V2COMS_API VCloudAPIJobPart {
 public:
  VCloudAPIJobPart();
  VCloudAPIJobPart(const VCloudAPIJobPart &other);
  VCloudAPIJobPart &operator=(const VCloudAPIJobPart &other);
  ~VCloudAPIJobPart();

  void SetConversionBlobId(const CVString &id) { ConversionBlobId = id; }
  void SetFileName(const CVString &name) { FileName = name; }
  void SetIsAdvertisement(bool advertisement) { IsAdvertisement = advertisement; }
  void SetJobPartId(const CVString &id) { JobPartId = id; }
  void SetJobPartNumber(const CVString &number) { JobPartNumber = number; }
  void SetOriginalFileSize(const CVString &size) { OriginalFileSize = size; }
  void SetMimeFileExtension(const CVString &extension) { MimeType.SetFileExtension(extension); }
  void SetMimeTypeId(const CVString &id) { MimeType.SetMimeTypeId(id); }
  void SetMimeTypeValue(const CVString &value) { MimeType.SetMimeTypeValue(value); }
  void SetMimeSupportedType(bool supported) { MimeType.SetSupportedType(supported); }
  // The embedded MIME type's fields.
  CVString GetFileExtension() const { return MimeType.GetFileExtension(); }
  CVString GetMimeTypeId() const { return MimeType.GetMimeTypeId(); }
  CVString GetMimeTypeValue() const { return MimeType.GetMimeTypeValue(); }
  bool GetSupportedType() const { return MimeType.GetSupportedType(); }
  void Invalidate();

  CVString ConversionBlobId;
  CVString FileName;
  bool IsAdvertisement = false;
  CVString JobPartId;
  CVString JobPartNumber;     // held as text
  CVString OriginalFileSize;  // held as text
  VCloudAPIMimeType MimeType;
};
