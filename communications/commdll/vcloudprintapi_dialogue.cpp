// VCloudPrintAPI: the sign-in dialogue (the e-mail form, the lookup, the
// posted forms, the password reset) and the HTTPS exchanges with their
// request headers.
#include <v2coms/vcloudprintapi.h>

#include "vcloudprintapi_internal.h"

#include <platform/settings.h>

#include <v2coms/vhttp.h>
#include <v2util/textresourceloader.h>

#include <string>

using namespace cloud_detail;

namespace {

constexpr char16_t kFormEntryOpen[] = u" <KeyValueOfstringstring>\r\n  <Key>";
constexpr char16_t kFormEntryValue[] = u"</Key>\r\n  <Value>";
constexpr char16_t kFormEntryClose[] = u"</Value>\r\n </KeyValueOfstringstring>\r\n";
constexpr char16_t kFormClose[] = u"</ArrayOfKeyValueOfstringstring>";

// The value must come in escaped; the key is inserted as it stands.
CVString FormEntry(const CVString &key, const CVString &escapedValue) {
  return CVString(kFormEntryOpen) + key + CVString(kFormEntryValue) + escapedValue +
         CVString(kFormEntryClose);
}

CVString SettingText(const char *key) {
  return CVString::FromAnsi(platform::Settings::GetOr(key, ""));
}

// A value would break its header line (or start a new one).
bool HasControlCharacter(const CVString &text) {
  for (char16_t ch : text.Str()) {
    // This catches CR and LF (0x0D, 0x0A) and also tab (0x09); characters above 0x7F pass.
    if (ch < 0x20 || ch == 0x7F) return true;
  }
  return false;
}

// The values every request carries: user agent parts, language and Appid.
struct CommonHeaderValues {
  // The members are filled when the object is made, and the header builders make a new one per
  // call, so a changed setting reaches the next request.
  CVString version = SettingText(platform::kSettingDriverVersion);
  CVString language = TextResourceLoader::GetCurrentUserUILanguage();
  CVString appId = SettingText(platform::kSettingCloudApplicationId);

  bool Usable() const {
    return !HasControlCharacter(version) && !HasControlCharacter(language) && !HasControlCharacter(appId);
  }
};

}  // namespace

// ---- Request headers ----

CVString VCloudPrintAPI::GetRequestHeaders() const {
  const CommonHeaderValues values;
  // Empty text is the failure signal: Exchange sends nothing when the headers are empty. The other
  // header builders use the same signal.
  if (!values.Usable()) return CVString();
  return CVString::Formatted(
      u"User-Agent: %s/%s\r\nAccept: application/xml\r\nAccept-Language: %s\r\nAppid: %s", kProductName,
      values.version.GetString(), values.language.GetString(), values.appId.GetString());
}

CVString VCloudPrintAPI::FormPostHeaders() const {
  const CommonHeaderValues values;
  if (!values.Usable()) return CVString();
  return CVString::Formatted(
      u"User-Agent: %s/%s\r\nContent-Type: application/xml; charset=utf-8\r\nAccept: application/xml\r\n"
      u"Accept-Language: %s\r\nAppid: %s",
      kProductName, values.version.GetString(), values.language.GetString(), values.appId.GetString());
}

CVString VCloudPrintAPI::CreateJobHeaders() const {
  const CommonHeaderValues values;
  // The token becomes a header line of its own here, so it has to pass the same check as the
  // common values.
  if (!values.Usable() || HasControlCharacter(m_Token.UserTokenData)) return CVString();
  return CVString::Formatted(
      u"User-Agent: %s/%s\r\nContent-Type: application/xml; charset=utf-8\r\nAccept: application/xml\r\n"
      u"Accept-Language: %s\r\nAuthorization: %s\r\nAppid: %s",
      kProductName, values.version.GetString(), values.language.GetString(),
      m_Token.UserTokenData.GetString(), values.appId.GetString());
}

CVString VCloudPrintAPI::AddJobPartHeaders(const CVString &contentType) const {
  const CommonHeaderValues values;
  // Document type and file name also get header lines, so one control character in either of them
  // stops the upload.
  if (!values.Usable() || HasControlCharacter(m_Token.UserTokenData) || HasControlCharacter(contentType) ||
      HasControlCharacter(m_Job.FileName)) {
    return CVString();
  }
  return CVString::Formatted(
      u"User-Agent: %s/%s\r\nContent-Type: %s\r\nAccept: application/xml\r\nAccept-Language: %s\r\n"
      u"Authorization: %s\r\nAppid: %s\r\nFilename: %s",
      kProductName, values.version.GetString(), contentType.GetString(), values.language.GetString(),
      m_Token.UserTokenData.GetString(), values.appId.GetString(), m_Job.FileName.GetString());
}

// ---- Exchanges ----

bool VCloudPrintAPI::Exchange(const CVString &host, const CVString &path, const CVString &headers,
                              const ByteBuffer *body, ByteBuffer &reply) {
  // Emptied before any check, so a request that is never sent leaves no old bytes.
  // RequestWithUrlChoice relies on this: an empty reply after a failure is what makes it change to
  // the other URL.
  reply.Empty();
  reply.setMaxBytes(kMaxReplyBytes);
  if (host.IsBlank() || headers.IsEmpty()) return false;
  // A fresh engine per exchange; error pages are read too, so that an
  // error document of the service reaches the reply readers.
  VHttp http(nullptr, m_dwJobTimeout * 1000u, nullptr);
  http.SetIgnoreHTTPErrors(true);
  // No body means GET, a body means POST. Both go out as HTTPS, even when the URL that was split
  // began with "http:".
  const bool ok =
      body ? http.PostToServer(host, path, headers, *body, reply, nullptr, nullptr, PROTOCOL_HTTPS, true)
           : http.GetFromServer(host, path, headers, reply, nullptr, nullptr, PROTOCOL_HTTPS, true);
  // Stored for failed exchanges too; a request refused above leaves the previous status in place.
  m_dwHttpStatus = http.GetStatusCode();
  return ok;
}

bool VCloudPrintAPI::GetDataFromServer(const CVString &host, const CVString &path, ByteBuffer &reply) {
  return Exchange(host, path, GetRequestHeaders(), nullptr, reply);
}

bool VCloudPrintAPI::PostDataToServer(const CVString &url, const ByteBuffer &body, ByteBuffer &reply) {
  reply.Empty();
  if (url.IsBlank() || body.isEmpty()) return false;
  CVString host, path;
  SplitServiceURL(url, host, path);
  CVString headers;
  // The state picks the headers, so CreateJob and SendJob must set theirs before they come here.
  // Those two cases carry the Authorization line with the token; the form headers have none.
  switch (GetCurrentState()) {
    case E_STATE_CREATE_JOB:
      headers = CreateJobHeaders();
      break;
    case E_STATE_ADD_JOB_PART:
      // May fetch the configuration first, which leaves the state at 4.
      headers = AddJobPartHeaders(GetMimeTypeOfFile(m_Job.FileName));
      break;
    default:
      headers = FormPostHeaders();
      break;
  }
  const bool ok = Exchange(host, path, headers, &body, reply);
  // Exactly 200 counts as success, so 201 gives false. The reply stays filled in either case, and
  // callers that parse it can still read an error document.
  return ok && m_dwHttpStatus == 200;
}

// ---- The dialogue ----

void VCloudPrintAPI::SetupEmailVCloudAPIResponse() {
  m_Response.Invalidate();
  m_Response.Description = TextResourceLoader::LoadStringW(kIdsCloudAlertTitle);
  m_Response.ServiceURL = m_strLoginServiceURL;
  m_Response.IsStep = false;

  UIParam email;
  // The field must carry the remembered name, because PersistEmailAddress looks for that name when
  // the form comes back.
  email.DictionaryName = m_strEmailDictionaryName;
  email.DictionaryValue = m_strEmailAddress;
  email.KeyboardType = UIParam::E_KEYBOARDTYPE_EMAIL;
  email.IsRequired = true;
  email.IsVisible = true;
  email.IsSecure = false;
  email.Label = TextResourceLoader::LoadStringW(kIdsEmailLabel);
  // A known address serves as both value and placeholder; the loaded hint text appears only while
  // none is known.
  email.PlaceHolder =
      m_strEmailAddress.IsBlank() ? TextResourceLoader::LoadStringW(kIdsEmailPlaceHolder) : m_strEmailAddress;

  UIParamGroup group;
  group.Description = TextResourceLoader::LoadStringW(kIdsEmailGroup);
  group.UIParams.push_back(email);
  m_Response.UIParamGroups.push_back(group);
  // This state makes the next SendToServer run the e-mail lookup instead of posting the form.
  SetCurrentState(E_STATE_EMAIL_FORM);
}

VCloudAPIResponse &VCloudPrintAPI::GetVCloudAPIResponse() {
  // With no dialogue running, a new one starts at the e-mail form. In the other states the form
  // last stored in m_Response is handed out.
  if (GetCurrentState() == E_STATE_RESET || GetCurrentState() == E_STATE_SIGNED_IN)
    SetupEmailVCloudAPIResponse();
  for (UIParamGroup &group : m_Response.UIParamGroups) {
    for (UIParam &field : group.UIParams) {
      // The text is changed inside m_Response itself. Hidden fields keep their text as received.
      if (field.IsVisible) field.DictionaryValue = XmlUnescape(field.DictionaryValue);
    }
  }
  return m_Response;
}

// Sets the value or placeholder of the first field with this name and stops there, so later fields
// of the same name keep theirs. With visibleOnly, hidden fields are passed over in the search.
// False means that no field matched.
bool VCloudPrintAPI::UpdateCloudAPIResponse(VCloudAPIResponse &response, const CVString &name,
                                            const CVString &value, E_FIELD field, bool visibleOnly) {
  for (UIParamGroup &group : response.UIParamGroups) {
    for (UIParam &param : group.UIParams) {
      if (visibleOnly && !param.IsVisible) continue;
      if (!(param.DictionaryName == name)) continue;
      if (field == E_FIELD_DICTIONARY_VALUE) {
        param.DictionaryValue = value;
      } else if (field == E_FIELD_PLACEHOLDER) {
        param.PlaceHolder = value;
      }
      return true;
    }
  }
  return false;
}

bool VCloudPrintAPI::SendToServer(VCloudAPIResponse &response) {
  try {
    // The state alone decides what sending means. In the reset and signed-in states no form is
    // open, so the response is cleared and nothing is sent.
    switch (GetCurrentState()) {
      case E_STATE_RESET:
      case E_STATE_SIGNED_IN:
        m_Response.Invalidate();
        return false;
      case E_STATE_EMAIL_FORM:
        // Must run before the lookup, which builds its request from the stored address and not
        // from the form.
        PersistEmailAddress(response);
        return ValidateEmailAddress(response);
      default:
        return PostCloudResponseToServer(response);
    }
  } catch (...) {
    return false;
  }
}

// Remembers the address from the first field with the remembered name, searching hidden fields
// too. If there is none, the fallback below applies to the e-mail form only, so a service form
// can't rename the field.
void VCloudPrintAPI::PersistEmailAddress(const VCloudAPIResponse &response) {
  for (const UIParamGroup &group : response.UIParamGroups) {
    for (const UIParam &param : group.UIParams) {
      if (param.DictionaryName == m_strEmailDictionaryName) {
        m_strEmailAddress = param.DictionaryValue;
        return;
      }
    }
  }
  // No field carries the remembered name: the e-mail form's first field
  // names it.
  if (GetCurrentState() != E_STATE_EMAIL_FORM) return;
  for (const UIParamGroup &group : response.UIParamGroups) {
    // Skips groups without fields, since front() needs at least one element.
    if (group.UIParams.empty()) continue;
    m_strEmailDictionaryName = group.UIParams.front().DictionaryName;
    m_strEmailAddress = group.UIParams.front().DictionaryValue;
    return;
  }
}

bool VCloudPrintAPI::ValidateEmailAddress(const VCloudAPIResponse &response) {
  CVString host, path;
  SplitServiceURL(response.ServiceURL, host, path);
  // The login URL ends in "/EmailLookup/email", so the request path ends in "/EmailLookup/email="
  // followed by the address.
  path += u"=";
  path += XmlEscape(m_strEmailAddress);
  ByteBuffer reply;
  // The result is not looked at: the reply decides. An error document can then supply the alert
  // text, and an empty reply gets the general alert.
  GetDataFromServer(host, path, reply);
  const bool ok = ProcessXMLResponse(reply);
  if (ok) SetCurrentState(E_STATE_SERVICE_FORM);
  return ok;
}

bool VCloudPrintAPI::ResetPassword(VCloudAPIResponse &response) {
  try {
    // Stays in force when the reply brings no new form, and a later SendToServer then posts the
    // response as a form. A sign-in step in the reply moves the state on to the service form.
    SetCurrentState(E_STATE_PASSWORD_RESET);
    CVString host, path;
    SplitServiceURL(response.PasswordResetURL, host, path);
    ByteBuffer reply;
    GetDataFromServer(host, path, reply);
    return ProcessXMLResponse(reply);
  } catch (...) {
    return false;
  }
}

bool VCloudPrintAPI::PostCloudResponseToServer(const VCloudAPIResponse &response) {
  ByteBuffer body;
  // The body is finished before any reply is processed. response may be m_Response itself, handed
  // out by GetVCloudAPIResponse, and a new step from the service clears that object.
  if (!ConvertToXML(response, body)) return false;
  ByteBuffer reply;
  PostDataToServer(response.ServiceURL, body, reply);
  return ProcessXMLResponse(reply);
}

bool VCloudPrintAPI::ConvertToXML(const VCloudAPIResponse &response, ByteBuffer &body) const {
  body.Empty();
  CVString text = CVString(u"<ArrayOfKeyValueOfstringstring xmlns=\"") + CVString(kArraysNamespace) +
                  CVString(u"\">\r\n");
  bool emailWritten = false;
  for (const UIParamGroup &group : response.UIParamGroups) {
    for (const UIParam &param : group.UIParams) {
      // A field is left out only if it is both optional and hidden; a hidden required field is
      // still posted.
      if (!param.IsRequired && !param.IsVisible) continue;
      text += FormEntry(param.DictionaryName, XmlEscape(param.DictionaryValue));
      // An e-mail field skipped above does not count, so the stored address is added after the
      // loop in that case.
      if (param.DictionaryName == m_strEmailDictionaryName) emailWritten = true;
    }
  }
  // The service always gets the address once.
  if (!emailWritten) text += FormEntry(m_strEmailDictionaryName, XmlEscape(m_strEmailAddress));
  text += kFormClose;
  const std::string bytes = text.GetAsMultiByte(kCodePageAnsi);
  body.append(bytes);
  return !body.isEmpty();
}
