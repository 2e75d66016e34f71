// VCloudPrintAPI: construction and reset, the per-printer settings, URL
// splitting, the token checks and the encrypted sign-in blob; and the text
// helpers the client's files share.
#include <v2coms/vcloudprintapi.h>

#include "vcloudprintapi_internal.h"

#include <platform/settings.h>

#include <v2util/dataencrypter.h>
#include <v2util/number.h>
#include <v2util/registrykey.h>
#include <v2util/vimorutilities.h>

#include <algorithm>
#include <string>

namespace cloud_detail {

CVString XmlEscape(CVString text) {
  // The ampersand goes first because the later entities contain one: replaced last, the "&lt;"
  // made from "<" would turn into "&amp;lt;".
  text.Replace(u"&", u"&amp;");
  text.Replace(u"<", u"&lt;");
  text.Replace(u">", u"&gt;");
  text.Replace(u"\"", u"&quot;");
  text.Replace(u"'", u"&apos;");
  return text;
}

CVString XmlUnescape(CVString text) {
  text.Replace(u"&amp;", u"&");
  text.Replace(u"&lt;", u"<");
  text.Replace(u"&gt;", u">");
  text.Replace(u"&quot;", u"\"");
  text.Replace(u"&apos;", u"'");
  return text;
}

void RemoveTrailingSlashes(CVString &text) {
  int length = text.GetLength();
  while (length > 0 && text.GetAt(length - 1) == u'/') --length;
  // Assigns only when something was cut. A text made of slashes alone becomes empty.
  if (length != text.GetLength()) text = text.Left(length);
}

CVString CleanServiceUrl(CVString url) {
  // White space goes first, since a blank after the last "/" would hide that slash from the next
  // step.
  url.Trim();
  RemoveTrailingSlashes(url);
  return url;
}

bool ReadElementText(const XmlDomNode &node, const char16_t *name, CVString &text) {
  // A missing element leaves text untouched, so callers keep their defaults; an element that is
  // present but empty still counts as found.
  const XmlDomNode element = node.FindNamedChildElementNodeRecursive(name, 0);
  if (!element) return false;
  text = element.GetTextValue();
  return true;
}

void WipeBuffer(ByteBuffer &buffer) {
  // The volatile pointer keeps the compiler from dropping writes to memory that is about to be
  // given up. The loop needs the buffer's length, so Empty() has to come after it.
  volatile uint8_t *bytes = buffer.getLpbyte();
  for (uint32_t i = 0; bytes != nullptr && i < buffer.getDword(); ++i) bytes[i] = 0;
  buffer.Empty();
}

}  // namespace cloud_detail

using namespace cloud_detail;

namespace {

constexpr char16_t kRegistryKeyPattern[] = u"Software\\Vimor\\PrinterDriver\\%s\\%s\\%s";
constexpr char16_t kDriverKeyVersion[] = u"V5.0";
constexpr char16_t kCloudPrintingKeyName[] = u"Cloud Printing";
constexpr char16_t kLoginServiceValue[] = u"CommonLoginService";
constexpr char16_t kCompanyIdValue[] = u"CompanyId";
constexpr char16_t kCloudTimeoutValue[] = u"CloudTimeout";

// https://<cloud.login_host>/CommonLoginService.svc/EmailLookup/email
CVString BuiltInLoginServiceUrl() {
  const std::string host = platform::Settings::GetOr(platform::kSettingCloudLoginHost, "");
  return CVString(u"https://") + CVString::FromAnsi(host) + CVString(kLoginServicePath);
}

// A plain-text blob string as text (the ANSI code page).
CVString BlobText(std::string_view bytes) {
  return CVString::FromAnsi(bytes);
}

}  // namespace

// ---- Construction and reset ----

VCloudPrintAPI::VCloudPrintAPI(const CVString &printerName, uint32_t timeoutSeconds)
    : VCloudPrintAPI(printerName, CVString(), CVString(), timeoutSeconds) {}

// The printer name is set in the initializer list because the three settings readers below build
// their registry path from it. The order in the body matters less: Invalidate leaves company ID,
// login URL and timeout alone, so these also survive later resets.
VCloudPrintAPI::VCloudPrintAPI(const CVString &printerName, const CVString &loginServiceUrl,
                               const CVString &companyId, uint32_t timeoutSeconds)
    : m_strPrinterName(printerName) {
  Invalidate(true);
  m_strCompanyId = GetCompanyIdPreConfig(companyId);
  m_strLoginServiceURL = GetCommonLoginServicesURL(loginServiceUrl);
  m_dwJobTimeout = GetJobTimeout(timeoutSeconds);
}

VCloudPrintAPI::VCloudPrintAPI(const VCloudPrintAPI &other) = default;
VCloudPrintAPI &VCloudPrintAPI::operator=(const VCloudPrintAPI &other) = default;
VCloudPrintAPI::~VCloudPrintAPI() = default;

void VCloudPrintAPI::Invalidate(bool clearEmailAddress) {
  SetCurrentState(E_STATE_RESET);
  m_bAuthenticated = false;
  m_bUsePrimaryURL = true;
  // Lets GetConfiguration ask the service again; it clears this flag on its first call after a
  // reset.
  m_bConfigurationNeeded = true;
  // The field name returns to the default even when the address itself is kept.
  m_strEmailDictionaryName = kDefaultEmailDictionaryName;
  if (clearEmailAddress) m_strEmailAddress.Empty();
  m_Response.Invalidate();
  m_Token.Invalidate();
  m_Job.Invalidate();
  m_vJobParts.clear();
  m_vSupportedMimeTypes.clear();
  // Callers that want to report another status, such as 401 after a failed restore, must set it
  // after this call.
  m_dwHttpStatus = 200;
}

// ---- Settings ----

CVString VCloudPrintAPI::GenerateRegKeyPath() const {
  const CVString printer = VimorUtilities::ConvertPrinterNameToRegistryKey(m_strPrinterName, nullptr);
  return CVString::Formatted(kRegistryKeyPattern, kDriverKeyVersion, printer.GetString(),
                             kCloudPrintingKeyName);
}

// Picks the login address in the order registry, caller, built-in, then brings it to the form the
// e-mail lookup needs. The built-in address is also the default for the registry read, so
// callerValue matters when the key can't be opened or the value read is blank.
CVString VCloudPrintAPI::GetCommonLoginServicesURL(const CVString &callerValue) const {
  CVString result;
  const CVString builtIn = BuiltInLoginServiceUrl();
  if (!m_strPrinterName.IsBlank()) {
    // A registry failure only means that the defaults apply.
    try {
      RegistryKey key;
      if (key.OpenRegistryKey(HKEY_LOCAL_MACHINE, GenerateRegKeyPath(), KEY_READ)) {
        result = key.GetStringValue(kLoginServiceValue, builtIn);
      }
    } catch (...) {
    }
  }
  if (result.IsBlank()) result = callerValue;
  if (result.IsBlank()) result = builtIn;
  RemoveTrailingSlashes(result);
  // Slashes were removed first so that the joint has a single "/": an address ending in ".svc/"
  // ends in ".svc/EmailLookup/email". An address that already holds the suffix, as the built-in
  // one does, is left alone.
  if (result.Find(kEmailLookupSuffix) < 0) result += kEmailLookupSuffix;
  return result;
}

CVString VCloudPrintAPI::GetCompanyIdPreConfig(const CVString &callerValue) const {
  CVString result;
  if (!m_strPrinterName.IsBlank()) {
    try {
      RegistryKey key;
      if (key.OpenRegistryKey(HKEY_LOCAL_MACHINE, GenerateRegKeyPath(), KEY_READ)) {
        // The default here is empty, so an absent company ID falls through to the caller's value.
        result = key.GetStringValue(kCompanyIdValue, CVString());
      }
    } catch (...) {
    }
  }
  if (result.IsBlank()) result = callerValue;
  return result;
}

uint32_t VCloudPrintAPI::GetJobTimeout(uint32_t seconds) const {
  // Raised to the minimum at once, but a key that opens replaces this number altogether, with the
  // minimum as the default for its read.
  uint32_t result = std::max(seconds, kMinJobTimeoutSeconds);
  if (!m_strPrinterName.IsBlank()) {
    try {
      RegistryKey key;
      if (key.OpenRegistryKey(HKEY_LOCAL_MACHINE, GenerateRegKeyPath(), KEY_READ)) {
        // Compared as unsigned: a negative stored number is a huge one.
        result = static_cast<uint32_t>(
            key.GetLongValue(kCloudTimeoutValue, static_cast<int32_t>(kMinJobTimeoutSeconds)));
      }
    } catch (...) {
    }
  }
  // Bounds whatever source won. A stored -1 arrives as 4294967295 and becomes the maximum.
  return std::clamp(result, kMinJobTimeoutSeconds, kMaxJobTimeoutSeconds);
}

// Splits a URL into host and path for Exchange. With "host/a/b/" after the scheme, host becomes
// "host" and path "a/b". Without an http or https scheme host is not assigned, so callers pass it
// in empty and Exchange then refuses the blank host.
void VCloudPrintAPI::SplitServiceURL(const CVString &url, CVString &host, CVString &path) {
  // The lower-case copy serves the scheme test alone; host and path are cut from url and keep
  // their case.
  CVString lower = url;
  lower.MakeLower();
  int schemeLength = 0;
  if (lower.Find(u"https:") == 0) {
    schemeLength = 8;
    host = url.Mid(schemeLength);
  } else if (lower.Find(u"http:") == 0) {
    schemeLength = 7;
    host = url.Mid(schemeLength);
  }
  const int slash = host.Find(u'/');
  if (slash >= 0) host = host.Left(slash);
  // The path starts after the "/" that ends the host: no leading "/".
  path = url.Mid(schemeLength + host.GetLength() + 1);
  RemoveTrailingSlashes(path);
}

// ---- The token ----

bool VCloudPrintAPI::IsTokenValid(bool checkExpiry) {
  const bool valid = m_Token.IsTokenValid(checkExpiry);
  // This is more than a query: it brings the flag, and for a valid token the state, in line with
  // the token. An invalid token leaves the state as it was.
  m_bAuthenticated = valid;
  if (valid) SetCurrentState(E_STATE_SIGNED_IN);
  return valid;
}

void VCloudPrintAPI::InvalidateUserToken() {
  m_Token.Invalidate();
  m_bAuthenticated = false;
  // Other states stay, so a dialogue or job step in progress is not thrown back to the start.
  if (GetCurrentState() == E_STATE_SIGNED_IN) SetCurrentState(E_STATE_RESET);
}

// ---- The stored sign-in ----

CVString VCloudPrintAPI::GetPersistedDataName() {
  return CVString(kPersistedDataName);
}

// Packs the sign-in as three 0-terminated strings (version, field name, address), then the token's
// own blob and a closing 0 byte, and encrypts the whole. RestoreEncryptedUserTokenData reads them
// in this order, so both must change together. Without a valid token, or on an exception, the
// result is empty.
ByteBuffer VCloudPrintAPI::GetEncryptedUserTokenData() {
  try {
    if (!IsTokenValid(true)) return ByteBuffer();
    ByteBuffer plain;
    AppendBlobString(plain, CVString(u"1.1"));
    AppendBlobString(plain, m_strEmailDictionaryName);
    AppendBlobString(plain, m_strEmailAddress);
    ByteBuffer token = m_Token.GetUserTokenDataBlob();
    plain.append(token);
    plain.appendNullChar();
    ByteBuffer blob = DataEncrypter().EncryptBytes(plain);
    // Both buffers hold the token in clear text and are no longer needed once the encrypted copy
    // exists.
    WipeBuffer(token);
    WipeBuffer(plain);
    return blob;
  } catch (...) {
    return ByteBuffer();
  }
}

bool VCloudPrintAPI::RestoreEncryptedUserTokenData(const ByteBuffer &blob, bool checkExpiry) {
  try {
    // Drops the current sign-in before anything is read, so a refused blob does not leave the
    // earlier user signed in.
    Invalidate(true);
    ByteBuffer plain;
    if (!blob.isEmpty()) plain = DataEncrypter().DecryptBytes(blob);
    // Every string must end inside the decrypted data: the reads below are
    // bounded by its length, so a blob cut short is refused.
    const uint8_t *data = plain.getLpbyte();
    const size_t length = plain.getDword();
    size_t offset = 0;
    // These are views into plain, not copies, so their text must be taken over before plain is
    // wiped. The chained reads below depend on their order, since each one starts where the
    // previous one moved offset.
    std::string_view version, dictionaryName, emailAddress;
    bool wellFormed = data != nullptr && ReadBlobString(data, length, offset, version) &&
                      Number(BlobText(version), false).GetDoubleValue() >= kSignInBlobMinimumVersion &&
                      ReadBlobString(data, length, offset, dictionaryName) &&
                      ReadBlobString(data, length, offset, emailAddress);
    if (wellFormed) {
      m_strEmailDictionaryName = BlobText(dictionaryName);
      m_strEmailAddress = BlobText(emailAddress);
      // The token gets everything behind the third string, including the closing 0 byte.
      wellFormed = m_Token.ReconstructToken(data + offset, length - offset);
    }
    WipeBuffer(plain);
    if (!wellFormed) {
      // The name and address may already be set from the bad blob, so they are cleared again. The
      // 401 follows because Invalidate puts the status back to 200.
      Invalidate(true);
      m_dwHttpStatus = 401;
      return false;
    }
    if (IsTokenValid(checkExpiry)) return true;
    // A good blob whose token ran out: the e-mail address stays for the
    // next sign-in.
    Invalidate(false);
    m_dwHttpStatus = 401;
    return false;
  } catch (...) {
    Invalidate(true);
    m_dwHttpStatus = 401;
    return false;
  }
}
