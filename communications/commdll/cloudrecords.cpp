// The cloud client's value records: the user token with its blob, the
// alert message, the sign-in step and its fields, the job, the job part and
// the MIME type; and the clock they share.
#include <v2coms/cloudrecords.h>

#include "vcloudprintapi_internal.h"

#include <v2util/textresourceloader.h>

#include <atomic>
#include <cstring>
#include <string_view>

namespace {

// The pattern of every friendly time: year-month-day, 12-hour clock, no
// leading zeros on the date parts and the hour.
constexpr char16_t kFriendlyTimePattern[] = u"%#Y-%#m-%#d %#I:%M:%S %p";

// One clock for all tokens and jobs, atomic so that it can be replaced while other threads read
// it. Null selects the default-constructed UtcTime.
std::atomic<VCloudUserToken::TimeSource> g_timeSource{nullptr};

}  // namespace

namespace cloud_detail {

// Takes one 0-terminated string and moves offset past its terminator. For the five bytes of "ab",
// 0, "c", 0 the calls give "ab" with offset 3, then "c" with offset 5, then false. A lone 0 byte
// is a valid empty string. On false, offset and text are unchanged. text points into data and is
// valid only as long as data is.
bool ReadBlobString(const uint8_t *data, size_t length, size_t &offset, std::string_view &text) {
  if (offset >= length) return false;
  const void *end = std::memchr(data + offset, 0, length - offset);
  if (end == nullptr) return false;
  const size_t size = static_cast<size_t>(static_cast<const uint8_t *>(end) - (data + offset));
  text = std::string_view(reinterpret_cast<const char *>(data + offset), size);
  offset += size + 1;
  return true;
}

// An empty text still adds its 0 byte, so the number of strings in a blob stays fixed and
// ReadBlobString finds each field in its place.
void AppendBlobString(ByteBuffer &blob, const CVString &text) {
  std::string bytes = text.GetAsMultiByte(kCodePageAnsi);
  // A text with a NUL character inside would end its string early and
  // shift every later field: it is cut there.
  bytes.resize(std::strlen(bytes.c_str()));
  // The converted text together with its terminating 0 byte.
  blob.appendLpbyte(bytes.c_str(), bytes.size() + 1);
}

}  // namespace cloud_detail

// ---- VCloudUserToken ----

void VCloudUserToken::SetTimeSource(TimeSource source) {
  g_timeSource.store(source);
}

UtcTime VCloudUserToken::CurrentTime() {
  // Loaded once, so that the null check and the call use the same pointer even if SetTimeSource
  // runs in between.
  const TimeSource source = g_timeSource.load();
  if (source == nullptr) return UtcTime();
  return UtcTime(source());
}

// The clock is read once and both times are equal. This needs CreationTime to be declared before
// ExpirationTime, because members are initialized in declaration order.
VCloudUserToken::VCloudUserToken() : CreationTime(CurrentTime()), ExpirationTime(CreationTime) {}
// A copy keeps the times of its source; the clock is not read again.
VCloudUserToken::VCloudUserToken(const VCloudUserToken &other) = default;
VCloudUserToken &VCloudUserToken::operator=(const VCloudUserToken &other) = default;
VCloudUserToken::~VCloudUserToken() = default;

void VCloudUserToken::SetCreationTime(const CVString &iso8601) {
  CreationTime.SetWithIso8601String(iso8601, true);
}

void VCloudUserToken::SetExpirationTime(const CVString &iso8601) {
  ExpirationTime.SetWithIso8601String(iso8601, true);
}

// For display in the local time zone: 14:07:09 on 5 March 2024 becomes "2024-3-5 2:07:09 PM".
CVString VCloudUserToken::GetFriendlyCreationTime() const {
  return CreationTime.FormatTimeInCurrentTimeZone(kFriendlyTimePattern);
}

CVString VCloudUserToken::GetFriendlyExpirationTime() const {
  return ExpirationTime.FormatTimeInCurrentTimeZone(kFriendlyTimePattern);
}

// Measured against CurrentTime, so a source set with SetTimeSource changes the result, and two
// calls can differ. IsTokenValid takes a larger value as more time left.
int32_t VCloudUserToken::GetNumberOfSecondsTilExpiration() const {
  return CurrentTime().GetDeltaInSecondsBetweenTwoClocksUsingUTC(ExpirationTime);
}

// Token data and at least one of the two URLs are required. Without checkExpiry a token past its
// expiration still passes; with it, exactly kMinimumSecondsLeft seconds are still enough.
bool VCloudUserToken::IsTokenValid(bool checkExpiry) const {
  if (UserTokenData.IsBlank()) return false;
  if (PrimaryURL.IsBlank() && SecondaryURL.IsBlank()) return false;
  if (checkExpiry) return GetNumberOfSecondsTilExpiration() >= kMinimumSecondsLeft;
  return true;
}

// Brings back the state of a newly constructed token, which IsTokenValid refuses because the token
// data is blank.
void VCloudUserToken::Invalidate() {
  PrimaryURL.Empty();
  SecondaryURL.Empty();
  UserTokenData.Empty();
  CreationTime = CurrentTime();
  ExpirationTime = CreationTime;
}

// Writes six strings, the version first. ReconstructToken reads them by position, so a change of
// order or number must be made in both, and the version text written here must match kBlobVersion.
ByteBuffer VCloudUserToken::GetUserTokenDataBlob() const {
  ByteBuffer blob;
  cloud_detail::AppendBlobString(blob, CVString(u"1.0"));
  cloud_detail::AppendBlobString(blob, PrimaryURL);
  cloud_detail::AppendBlobString(blob, SecondaryURL);
  cloud_detail::AppendBlobString(blob, CreationTime.GetAsIso8601String());
  cloud_detail::AppendBlobString(blob, ExpirationTime.GetAsIso8601String());
  cloud_detail::AppendBlobString(blob, UserTokenData);
  return blob;
}

bool VCloudUserToken::ReconstructToken(const uint8_t *data, size_t length) {
  // Done before any check, so that a refused blob leaves a blank token and not the previous one.
  Invalidate();
  if (data == nullptr) return false;
  // The six strings must all end inside the data; nothing past length is
  // looked at, so a blob cut short is refused rather than over-read.
  std::string_view texts[6];
  size_t offset = 0;
  // All six strings are split off before any field is set, so a failure halfway leaves no partly
  // filled token. Bytes after the sixth string are ignored.
  for (std::string_view &text : texts) {
    if (!cloud_detail::ReadBlobString(data, length, offset, text)) return false;
  }
  if (texts[0] != kBlobVersion) return false;
  PrimaryURL = CVString::FromAnsi(texts[1]);
  SecondaryURL = CVString::FromAnsi(texts[2]);
  CreationTime.SetWithIso8601String(CVString::FromAnsi(texts[3]), true);
  ExpirationTime.SetWithIso8601String(CVString::FromAnsi(texts[4]), true);
  UserTokenData = CVString::FromAnsi(texts[5]);
  // True means only that the layout and the version fit. The fields may still be empty or the
  // token expired, which IsTokenValid decides.
  return true;
}

// ---- VCloudAPIMessage ----

VCloudAPIMessage::VCloudAPIMessage() : AlertTitle(TextResourceLoader::LoadStringW(kIdsCloudAlertTitle)) {}
VCloudAPIMessage::VCloudAPIMessage(const VCloudAPIMessage &other) = default;
VCloudAPIMessage &VCloudAPIMessage::operator=(const VCloudAPIMessage &other) = default;
VCloudAPIMessage::~VCloudAPIMessage() = default;

// The constructor and Invalidate load a title, so normally AlertMessage decides; an empty title
// also means no alert.
bool VCloudAPIMessage::HaveAlertMessage() const {
  return !AlertMessage.IsEmpty() && !AlertTitle.IsEmpty();
}

// The message "Paper jam" with the code "E12" gives "Paper jam (E12)"; with a blank code the
// message is returned as it is.
CVString VCloudAPIMessage::GetFormattedAlertMessage() const {
  if (ErrorCode.IsBlank()) return AlertMessage;
  return CVString::Formatted(u"%s (%s)", AlertMessage.GetString(), ErrorCode.GetString());
}

void VCloudAPIMessage::Invalidate() {
  AlertMessage.Empty();
  ErrorCode.Empty();
  // The title is loaded again instead of emptied, because HaveAlertMessage would otherwise refuse
  // the next message put into this object.
  AlertTitle = TextResourceLoader::LoadStringW(kIdsCloudAlertTitle);
}

// ---- UIParam, UIParamGroup ----

UIParam::UIParam() = default;
UIParam::UIParam(const UIParam &other) = default;
UIParam &UIParam::operator=(const UIParam &other) = default;
UIParam::~UIParam() = default;

UIParamGroup::UIParamGroup() = default;
UIParamGroup::UIParamGroup(const UIParamGroup &other) = default;
UIParamGroup &UIParamGroup::operator=(const UIParamGroup &other) = default;
UIParamGroup::~UIParamGroup() = default;

// ---- VCloudAPIResponse ----

VCloudAPIResponse::VCloudAPIResponse() = default;
VCloudAPIResponse::VCloudAPIResponse(const VCloudAPIResponse &other) = default;
VCloudAPIResponse &VCloudAPIResponse::operator=(const VCloudAPIResponse &other) = default;
VCloudAPIResponse::~VCloudAPIResponse() = default;

// Lets one object be filled again for another step without leftovers. Message resets itself and
// thereby gets its default title back. A field added to the record has to be reset here as well.
void VCloudAPIResponse::Invalidate() {
  Message.Invalidate();
  Description.Empty();
  IsStep = false;
  IsThirdPartyAuthentication = false;
  ServiceURL.Empty();
  PasswordResetURL.Empty();
  PasswordResetLabel.Empty();
  UIParamGroups.clear();
}

// ---- VCloudAPIJob ----

VCloudAPIJob::VCloudAPIJob() : SubmissionDate(VCloudUserToken::CurrentTime()) {}
// A copied job keeps the submission date of its source, whereas a new job starts with the current
// time.
VCloudAPIJob::VCloudAPIJob(const VCloudAPIJob &other) = default;
VCloudAPIJob &VCloudAPIJob::operator=(const VCloudAPIJob &other) = default;
VCloudAPIJob::~VCloudAPIJob() = default;

void VCloudAPIJob::SetSubmissionDate(const CVString &iso8601) {
  SubmissionDate.SetWithIso8601String(iso8601, true);
}

CVString VCloudAPIJob::GetFriendlySubmissionDate() const {
  return SubmissionDate.FormatTimeInCurrentTimeZone(kFriendlyTimePattern);
}

void VCloudAPIJob::Invalidate() {
  ConfirmationPin.Empty();
  JobClient.Empty();
  JobId.Empty();
  JobName.Empty();
  FileName.Empty();
  // As in the constructor, the date goes back to the current time, so a reset job has no empty
  // date.
  SubmissionDate = VCloudUserToken::CurrentTime();
}

// ---- VCloudAPIMimeType, VCloudAPIJobPart ----

VCloudAPIMimeType::VCloudAPIMimeType() = default;
VCloudAPIMimeType::VCloudAPIMimeType(const VCloudAPIMimeType &other) = default;
VCloudAPIMimeType &VCloudAPIMimeType::operator=(const VCloudAPIMimeType &other) = default;
VCloudAPIMimeType::~VCloudAPIMimeType() = default;

void VCloudAPIMimeType::Invalidate() {
  FileExtension.Empty();
  MimeTypeId.Empty();
  MimeTypeValue.Empty();
  SupportedType = false;
}

VCloudAPIJobPart::VCloudAPIJobPart() = default;
VCloudAPIJobPart::VCloudAPIJobPart(const VCloudAPIJobPart &other) = default;
VCloudAPIJobPart &VCloudAPIJobPart::operator=(const VCloudAPIJobPart &other) = default;
VCloudAPIJobPart::~VCloudAPIJobPart() = default;

void VCloudAPIJobPart::Invalidate() {
  ConversionBlobId.Empty();
  FileName.Empty();
  IsAdvertisement = false;
  JobPartId.Empty();
  JobPartNumber.Empty();
  OriginalFileSize.Empty();
  // The nested record resets its own fields, so a field added to VCloudAPIMimeType needs a change
  // only in its own Invalidate.
  MimeType.Invalidate();
}
