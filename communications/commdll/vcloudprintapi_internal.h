// What the files of the cloud client share: the blob string helpers of the
// records, the texts of the wire, the XML escaping and the URL cleaning.
#pragma once

#include <v2util/bytebuffer.h>
#include <v2util/cvstring.h>
#include <v2util/xmlparser.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace cloud_detail {

// The product name of the user agent.
inline constexpr char16_t kProductName[] = u"Vimor Print Driver";
// Where the built-in login service lives on the login host.
inline constexpr char16_t kLoginServicePath[] = u"/CommonLoginService.svc/EmailLookup/email";
inline constexpr char16_t kEmailLookupSuffix[] = u"/EmailLookup/email";
inline constexpr char16_t kDefaultEmailDictionaryName[] = u"email";
inline constexpr char16_t kCompanyIdFieldName[] = u"companyid";
inline constexpr char16_t kPersistedDataName[] = u"CloudUserTokenData";
inline constexpr char kSignInBlobVersion[] = "1.1";
inline constexpr double kSignInBlobMinimumVersion = 1.1;
// The data-contract serialisation namespaces of the service's bodies.
inline constexpr char16_t kArraysNamespace[] = u"http://schemas.microsoft.com/2003/10/Serialization/Arrays";
inline constexpr char16_t kSerializationNamespace[] = u"http://schemas.microsoft.com/2003/10/Serialization/";
inline constexpr char16_t kDefaultMimeType[] = u"application/raw";

// Appends text in the ANSI code page and one 0 byte (a text is cut at a
// NUL character of its own, so the strings of a blob never shift).
void AppendBlobString(ByteBuffer &blob, const CVString &text);
// Reads the 0-terminated string starting at offset within length bytes;
// false (offset unchanged) when no 0 byte ends it inside the data.
bool ReadBlobString(const uint8_t *data, size_t length, size_t &offset, std::string_view &text);

// "&" "<" ">" '"' "'" as entities, "&" first; and back, "&amp;" first.
CVString XmlEscape(CVString text);
CVString XmlUnescape(CVString text);
// A URL from the service: white space trimmed, trailing "/" removed.
CVString CleanServiceUrl(CVString url);
// Every trailing "/" removed.
void RemoveTrailingSlashes(CVString &text);

// The first element named name below node, as text; false when missing.
bool ReadElementText(const XmlDomNode &node, const char16_t *name, CVString &text);

// Overwrites the bytes of a buffer that held a secret.
void WipeBuffer(ByteBuffer &buffer);

}  // namespace cloud_detail
