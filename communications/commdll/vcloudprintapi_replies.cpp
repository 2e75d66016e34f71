// VCloudPrintAPI: the service's XML replies — which kind a reply is, and
// one reader per kind (sign-in step, token, error, job, job parts, system
// configuration).
#include <v2coms/vcloudprintapi.h>

#include "vcloudprintapi_internal.h"

#include <v2util/textresourceloader.h>
#include <v2util/xmlparser.h>

#include <algorithm>
#include <string_view>

using namespace cloud_detail;

namespace {

// The root element a reply begins with, at its first byte.
constexpr std::string_view kAuthenticationResponseMarker = "<AuthenticationResponse";
// Shares its start with the marker above up to "<AuthenticationRes"; neither is a prefix of the
// other, so the order of the tests doesn't matter.
constexpr std::string_view kAuthenticationResultMarker = "<AuthenticationResult";
// The closing blank is part of the match: it keeps "<JobPart" from passing as a job, and means
// that a bare "<Job>" is not recognised.
constexpr std::string_view kJobMarker = "<Job ";
constexpr std::string_view kJobPartsMarker = "<ArrayOfJobPart ";
constexpr std::string_view kSystemConfigurationMarker = "<SystemConfiguration ";
constexpr std::string_view kErrorMarker = "<Error";

bool BeginsWith(const ByteBuffer &reply, std::string_view marker) {
  // The length test comes first so that the view below never reaches past the data. An empty reply
  // therefore matches no marker.
  if (reply.getDword() < marker.size()) return false;
  return std::string_view(reinterpret_cast<const char *>(reply.getLpbyte()), marker.size()) == marker;
}

// A parsed reply and its root element; a reply that is not well-formed
// XML gives no root.
class ReplyDocument {
 public:
  ReplyDocument(const char16_t *name, const ByteBuffer &reply) : m_parser(CVString(name), false) {
    // If parsing fails, m_root stays the empty node it was built as, which the readers detect with
    // their test of the root.
    if (m_parser.parse(reply)) m_root = m_parser.getDocumentElement();
  }
  const XmlDomNode &Root() const { return m_root; }

 private:
  // Declared before m_root, so it is built first and destroyed last, and the node held here does
  // not outlive its parser.
  MicrosoftXmlParser m_parser;
  XmlDomNode m_root;
};

// Drops the found/missing result on purpose: a missing element leaves target with the value it had
// before.
void ReadText(const XmlDomNode &node, const char16_t *name, CVString &target) {
  ReadElementText(node, name, target);
}

}  // namespace

void VCloudPrintAPI::SetUnusableReplyAlert() {
  const CVString format = TextResourceLoader::LoadStringW(kIdsUnusableReply);
  const CVString title = TextResourceLoader::LoadStringW(kIdsCloudAlertTitle);
  // The loaded text is itself the format, and the title fills its placeholder. Only the message
  // changes, so the form on display stays.
  m_Response.Message.AlertMessage = CVString::Formatted(format.GetString(), title.GetString());
}

bool VCloudPrintAPI::ProcessXMLResponse(const ByteBuffer &reply) {
  // Removes the alert of the previous exchange, so an old error does not stay beside a reply that
  // succeeded.
  m_Response.InvalidateAlertMessage();
  // The kind is told by the root element at the very first byte: nothing,
  // not even an XML declaration or white space, may come before it. The
  // markers are ASCII, so the bytes compare as their ANSI text would.
  if (BeginsWith(reply, kAuthenticationResponseMarker)) return ProcessAuthenticationResponse(reply);
  if (BeginsWith(reply, kAuthenticationResultMarker)) return ProcessTokenResponse(reply);
  if (BeginsWith(reply, kJobMarker)) return ProcessJobResponse(reply);
  if (BeginsWith(reply, kJobPartsMarker)) return ProcessJobPartResponse(reply);
  if (BeginsWith(reply, kSystemConfigurationMarker)) return ProcessSystemConfigurationResponse(reply);
  if (BeginsWith(reply, kErrorMarker)) return ProcessErrorResponse(reply);
  // Reached for unknown root elements and also for an empty reply, which is how a request without
  // any answer ends up with an alert.
  SetUnusableReplyAlert();
  return false;
}

// Accepts "true" in any case with blanks around it, such as " True ". Other texts, "1" included,
// are false.
bool VCloudPrintAPI::ConvertToBool(CVString text) {
  text.MakeLower();
  text.Trim();
  return text == u"true";
}

UIParam::E_KEYBOARDTYPE VCloudPrintAPI::ConvertToKeyboardType(const CVString &) {
  return UIParam::E_KEYBOARDTYPE_DEFAULT;
}

bool VCloudPrintAPI::ProcessAuthenticationResponse(const ByteBuffer &reply) {
  const ReplyDocument document(u"CloudPrintAPIResponse", reply);
  const XmlDomNode &root = document.Root();
  // A reply that only looks like a step is not one: taking it would show
  // an empty form as if the service had asked for nothing.
  if (!root) {
    SetUnusableReplyAlert();
    return false;
  }
  // Comes after the root test, so an unreadable reply leaves the current form in place. From here
  // on the old step is gone and the new one is built from nothing.
  m_Response.Invalidate();
  ReadText(root, u"Alert", m_Response.Message.AlertMessage);
  ReadText(root, u"Description", m_Response.Description);
  // One variable serves all flags below. Each use is guarded by the result of its read, so text
  // left from an earlier element is never applied to a missing one.
  CVString flag;
  if (ReadElementText(root, u"IsStep", flag)) m_Response.IsStep = ConvertToBool(flag);
  if (ReadElementText(root, u"IsThirdPartyAuthentication", flag)) {
    m_Response.IsThirdPartyAuthentication = ConvertToBool(flag);
  }
  const XmlDomNode reset = root.FindNamedChildElementNodeRecursive(u"PasswordReset", 0);
  if (reset) {
    ReadText(reset, u"Label", m_Response.PasswordResetLabel);
    CVString url;
    // Searched below the PasswordReset element, so that another URL in the reply is not taken for
    // it.
    if (ReadElementText(reset, u"URL", url)) m_Response.PasswordResetURL = CleanServiceUrl(url);
  }
  CVString serviceUrl;
  if (ReadElementText(root, u"ServiceURL", serviceUrl)) m_Response.ServiceURL = CleanServiceUrl(serviceUrl);

  if (root.FindNamedChildElementNodeRecursive(u"UIParamGroups", 0)) {
    // Asks for the n-th group until there is none: with two groups, n = 2 finds nothing and ends
    // the loop. The limit bounds the work and memory that one reply can cause.
    for (size_t n = 0; n < kMaxFormGroups; ++n) {
      const XmlDomNode groupNode =
          root.FindNamedChildElementNodeRecursive(u"UIParamGroup", static_cast<int>(n));
      if (!groupNode) break;
      UIParamGroup group;
      ReadText(groupNode, u"Description", group.Description);
      if (groupNode.FindNamedChildElementNodeRecursive(u"UIParams", 0)) {
        // The same counting, but started from groupNode, so m begins at 0 for each group and the
        // fields land in the group that holds them.
        for (size_t m = 0; m < kMaxGroupFields; ++m) {
          const XmlDomNode fieldNode =
              groupNode.FindNamedChildElementNodeRecursive(u"UIParam", static_cast<int>(m));
          if (!fieldNode) break;
          UIParam field;
          ReadText(fieldNode, u"Description", field.Description);
          ReadText(fieldNode, u"DictionaryName", field.DictionaryName);
          ReadText(fieldNode, u"DictionaryValue", field.DictionaryValue);
          ReadText(fieldNode, u"Label", field.Label);
          ReadText(fieldNode, u"PlaceHolder", field.PlaceHolder);
          if (ReadElementText(fieldNode, u"IsRequired", flag)) field.IsRequired = ConvertToBool(flag);
          if (ReadElementText(fieldNode, u"IsSecure", flag)) field.IsSecure = ConvertToBool(flag);
          if (ReadElementText(fieldNode, u"IsVisible", flag)) field.IsVisible = ConvertToBool(flag);
          if (ReadElementText(fieldNode, u"KeyboardType", flag))
            field.KeyboardType = ConvertToKeyboardType(flag);
          // A field is added even if some of its elements were missing; those members keep their
          // defaults.
          group.UIParams.push_back(field);
        }
      }
      m_Response.UIParamGroups.push_back(group);
    }
  }
  // Needs the groups read above. The configured company ID is put in as a placeholder, so it is
  // shown as a hint but not posted: ConvertToXML writes DictionaryValue. Without a visible field
  // of that name nothing happens.
  UpdateCloudAPIResponse(m_Response, kCompanyIdFieldName, m_strCompanyId, E_FIELD_PLACEHOLDER, true);
  SetCurrentState(E_STATE_SERVICE_FORM);
  return true;
}

bool VCloudPrintAPI::ProcessTokenResponse(const ByteBuffer &reply) {
  const ReplyDocument document(u"CloudPrintAPIToken", reply);
  const XmlDomNode &root = document.Root();
  if (!root) {
    SetUnusableReplyAlert();
    return false;
  }
  // The old token goes first, so elements missing from this reply are not filled up with parts of
  // an earlier sign-in. This waits for the root test, so a malformed reply does not sign the user
  // out.
  InvalidateUserToken();
  CVString text;
  if (ReadElementText(root, u"PrimaryURL", text)) m_Token.PrimaryURL = CleanServiceUrl(text);
  if (ReadElementText(root, u"SecondaryURL", text)) m_Token.SecondaryURL = CleanServiceUrl(text);
  ReadText(root, u"ReturnToken", m_Token.UserTokenData);
  if (ReadElementText(root, u"TokenCreationDate", text)) m_Token.SetCreationTime(text);
  if (ReadElementText(root, u"TokenExpirationDate", text)) m_Token.SetExpirationTime(text);
  // Has to follow all the reads above, as it judges the finished token and also sets the
  // authenticated flag and the signed-in state.
  const bool valid = IsTokenValid(true);
  // A token that arrives expired or incomplete ends the step: the form is cleared and the caller
  // gets false.
  if (!valid) m_Response.Invalidate();
  return valid;
}

bool VCloudPrintAPI::ProcessErrorResponse(const ByteBuffer &reply) {
  const ReplyDocument document(u"CloudPrintAPIError", reply);
  const XmlDomNode &root = document.Root();
  if (!root) {
    SetUnusableReplyAlert();
    return false;
  }
  ReadText(root, u"Detail", m_Response.Message.AlertMessage);
  ReadText(root, u"VmrErrorCode", m_Response.Message.ErrorCode);
  // The title is borrowed from the step being shown. The rest of m_Response is kept, so the user
  // can correct the same form and send it again.
  m_Response.Message.AlertTitle = m_Response.Description;
  // A well-formed error is still a failed request; callers find the reason in the message.
  return false;
}

bool VCloudPrintAPI::ProcessJobResponse(const ByteBuffer &reply) {
  const ReplyDocument document(u"CloudPrintAPIJob", reply);
  const XmlDomNode &root = document.Root();
  if (!root) {
    SetUnusableReplyAlert();
    return false;
  }
  // Written into the existing m_Job, which keeps the FileName set by CreateJob. SendJob later
  // needs both: JobId ends the upload URL and FileName goes into the headers.
  ReadText(root, u"ConfirmationPin", m_Job.ConfirmationPin);
  ReadText(root, u"JobClient", m_Job.JobClient);
  ReadText(root, u"JobId", m_Job.JobId);
  ReadText(root, u"Name", m_Job.JobName);
  CVString date;
  if (ReadElementText(root, u"SubmissionDate", date)) m_Job.SetSubmissionDate(date);
  return true;
}

bool VCloudPrintAPI::ProcessJobPartResponse(const ByteBuffer &reply) {
  const ReplyDocument document(u"CloudPrintAPIJobPart", reply);
  const XmlDomNode &root = document.Root();
  if (!root) {
    SetUnusableReplyAlert();
    return false;
  }
  // The new list replaces the old one, and only once the reply has proved readable; until then the
  // earlier parts remain.
  m_vJobParts.clear();
  // Stops at the first missing index or at the limit; parts beyond the limit are ignored without
  // an error.
  for (size_t n = 0; n < kMaxJobParts; ++n) {
    const XmlDomNode partNode = root.FindNamedChildElementNodeRecursive(u"JobPart", static_cast<int>(n));
    if (!partNode) break;
    VCloudAPIJobPart part;
    CVString flag;
    ReadText(partNode, u"ConversionBlobId", part.ConversionBlobId);
    ReadText(partNode, u"FileName", part.FileName);
    if (ReadElementText(partNode, u"IsAdvertisement", flag)) part.IsAdvertisement = ConvertToBool(flag);
    ReadText(partNode, u"JobPartId", part.JobPartId);
    ReadText(partNode, u"JobPartNumber", part.JobPartNumber);
    const XmlDomNode mimeNode = partNode.FindNamedChildElementNodeRecursive(u"MimeType", 0);
    // A part without this element is kept, with its document type left at the defaults.
    if (mimeNode) {
      ReadText(mimeNode, u"FileExtension", part.MimeType.FileExtension);
      ReadText(mimeNode, u"MimeTypeId", part.MimeType.MimeTypeId);
      ReadText(mimeNode, u"MimeTypeValue", part.MimeType.MimeTypeValue);
      if (ReadElementText(mimeNode, u"SupportedType", flag))
        part.MimeType.SupportedType = ConvertToBool(flag);
    }
    ReadText(partNode, u"OriginalFileSize", part.OriginalFileSize);
    m_vJobParts.push_back(part);
  }
  return true;
}

bool VCloudPrintAPI::ProcessSystemConfigurationResponse(const ByteBuffer &reply) {
  const ReplyDocument document(u"CloudPrintAPISystemConfiguration", reply);
  const XmlDomNode &root = document.Root();
  if (!root) {
    SetUnusableReplyAlert();
    return false;
  }
  // Cleared before the list is looked up, so a configuration without one also removes the types
  // known so far.
  m_vSupportedMimeTypes.clear();
  const XmlDomNode list = root.FindNamedChildElementNodeRecursive(u"SupportedMimeTypes", 0);
  // No list is still a success. IsMimeTypeSupported takes the empty vector to mean that all
  // extensions are accepted, and GetMimeTypeOfFile then answers "application/raw".
  if (!list) return true;
  for (size_t n = 0; n < kMaxMimeTypes; ++n) {
    // Searched from list and not from the root, so a MimeType element elsewhere in the
    // configuration is not picked up.
    const XmlDomNode typeNode = list.FindNamedChildElementNodeRecursive(u"MimeType", static_cast<int>(n));
    if (!typeNode) break;
    VCloudAPIMimeType type;
    ReadText(typeNode, u"FileExtension", type.FileExtension);
    ReadText(typeNode, u"MimeTypeValue", type.MimeTypeValue);
    // Not read from the reply: being in this list is what makes a type supported.
    type.SupportedType = true;
    m_vSupportedMimeTypes.push_back(type);
  }
  return true;
}
