// The URL text operations of VHttp: splitting a full URL into host and
// path, the underscore escapes of parameter values and their conversion to
// percent escapes, and the re-encoding of a request path through a crack /
// build / crack round trip.
#include <v2coms/vhttp.h>

#include "vhttp_internal.h"

namespace vhttp_detail {

namespace {

constexpr int kMaxPortDigits = 5;

uint16_t DefaultPort(int scheme) {
  return scheme == kSchemeHttps ? 443 : 80;
}

// "digits" as a port; false for anything else or above 65535.
bool ParsePort(const CVString &text, uint16_t &port) {
  if (text.IsEmpty() || text.GetLength() > kMaxPortDigits) return false;
  uint32_t value = 0;
  for (int i = 0; i < text.GetLength(); ++i) {
    const char16_t c = text.GetAt(i);
    if (c < u'0' || c > u'9') return false;
    value = value * 10 + static_cast<uint32_t>(c - u'0');
  }
  if (value == 0 || value > 0xFFFF) return false;
  port = static_cast<uint16_t>(value);
  return true;
}

// The first index of any of the characters at or after start, or -1.
int FindFirstOf(const CVString &text, const char16_t *characters, int start) {
  for (int i = start; i < text.GetLength(); ++i) {
    for (const char16_t *c = characters; *c; ++c) {
      if (text.GetAt(i) == *c) return i;
    }
  }
  return -1;
}

// host[:port] or [v6]:port of an authority without its user part.
bool CrackHostAndPort(const CVString &hostPort, UrlComponents &parts) {
  CVString portText;
  if (hostPort.GetAt(0) == u'[') {
    const int close = hostPort.Find(u']');
    if (close < 0) return false;
    parts.strHost = hostPort.Left(close + 1);
    const CVString after = hostPort.Mid(close + 1);
    if (!after.IsEmpty()) {
      if (after.GetAt(0) != u':') return false;
      portText = after.Mid(1);
    }
  } else {
    const int colon = hostPort.ReverseFind(u':');
    parts.strHost = colon >= 0 ? hostPort.Left(colon) : hostPort;
    if (colon >= 0) portText = hostPort.Mid(colon + 1);
  }
  if (parts.strHost.IsEmpty()) return false;
  parts.uPort = DefaultPort(parts.nScheme);
  return portText.IsEmpty() || ParsePort(portText, parts.uPort);
}

}  // namespace

bool CrackUrl(const CVString &url, UrlComponents &parts) {
  parts = UrlComponents();
  const int schemeEnd = url.Find(u"://");
  if (schemeEnd <= 0) return false;
  parts.strScheme = url.Left(schemeEnd);
  CVString lower = parts.strScheme;
  lower.MakeLower();
  if (lower == CVString(u"http")) {
    parts.nScheme = kSchemeHttp;
  } else if (lower == CVString(u"https")) {
    parts.nScheme = kSchemeHttps;
  } else {
    return false;
  }
  const CVString rest = url.Mid(schemeEnd + 3);
  const int authorityEnd = FindFirstOf(rest, u"/?#", 0);
  CVString authority = authorityEnd >= 0 ? rest.Left(authorityEnd) : rest;
  const CVString remainder = authorityEnd >= 0 ? rest.Mid(authorityEnd) : CVString();

  const int at = authority.ReverseFind(u'@');
  if (at >= 0) {
    const CVString userInfo = authority.Left(at);
    const int colon = userInfo.Find(u':');
    parts.strUser = colon >= 0 ? userInfo.Left(colon) : userInfo;
    if (colon >= 0) parts.strPassword = userInfo.Mid(colon + 1);
    authority = authority.Mid(at + 1);
  }
  if (!CrackHostAndPort(authority, parts)) return false;

  const int extraStart = FindFirstOf(remainder, u"?#", 0);
  parts.strUrlPath = extraStart >= 0 ? remainder.Left(extraStart) : remainder;
  if (extraStart >= 0) parts.strExtraInfo = remainder.Mid(extraStart);
  return true;
}

CVString CreateUrl(const UrlComponents &parts) {
  CVString url = parts.strScheme;
  url += u"://";
  if (!parts.strUser.IsEmpty()) {
    url += parts.strUser;
    if (!parts.strPassword.IsEmpty()) {
      url += u':';
      url += parts.strPassword;
    }
    url += u'@';
  }
  url += parts.strHost;
  if (parts.uPort != DefaultPort(parts.nScheme))
    url += CVString::Formatted(u":%u", static_cast<unsigned>(parts.uPort));
  url += parts.strUrlPath;
  url += parts.strExtraInfo;
  return url;
}

}  // namespace vhttp_detail

using namespace vhttp_detail;

void VHttp::SplitFullUrlIntoParts(CVString url, CVString &host, CVString &path) const {
  // The scheme counts only at the start: a URL whose query carries another
  // URL ("https://a/b?u=http://c") keeps its host.
  CVString lower = url;
  lower.MakeLower();
  if (lower.Left(7) == CVString(u"http://")) {
    url = url.Mid(7);
  } else if (lower.Left(8) == CVString(u"https://")) {
    url = url.Mid(8);
  }
  const int slash = url.Find(u'/');
  if (slash >= 0) {
    host = url.Left(slash);
    path = url.Mid(slash + 1);
  } else {
    host = url;
    path.Empty();
  }
}

int VHttp::UnderscoreEncodeStringForUseAsUrlParameter(CVString &text) {
  // The underscore first, so that the escapes below bring in no
  // underscores that would be escaped again.
  static constexpr const char16_t *kEscapes[][2] = {
      {u"_", u"__x_"}, {u"&", u"__x&"}, {u"=", u"__x="}, {u"?", u"__x?"}, {u"/", u"__x/"}, {u":", u"__x:"},
  };
  int count = 0;
  for (const auto &escape : kEscapes) count += text.Replace(escape[0], escape[1]);
  return count;
}

int VHttp::ConvertUnderscoreEncodingToPercentEncoding(CVString &text) {
  // The escaped underscore last, mirroring the encoding, which escaped it
  // first.
  static constexpr const char16_t *kEscapes[][2] = {
      {u"__x&", u"%26"}, {u"__x=", u"%3D"}, {u"__x?", u"%3F"},
      {u"__x/", u"%2F"}, {u"__x:", u"%3A"}, {u"__x_", u"_"},
  };
  int count = 0;
  for (const auto &escape : kEscapes) count += text.Replace(escape[0], escape[1]);
  return count;
}

bool VHttp::EncodeUrlPathAndExtraInfo(const CVString &host, HTTP_DOWNLOAD_PROTOCOLS protocol,
                                      CVString &path) const {
  // The full URL.
  CVString url = protocol == PROTOCOL_HTTPS ? CVString(u"https://") : CVString(u"http://");
  url += host;
  if (path.GetAt(0) != u'/') url += u'/';
  url += path;

  // Crack it.
  UrlComponents cracked;
  if (!CrackUrl(url, cracked)) return false;

  // Build it again from the cracked path and query, the given host and
  // port 80, without user or password.
  UrlComponents rebuilt;
  rebuilt.strScheme = cracked.strScheme;
  rebuilt.nScheme = protocol == PROTOCOL_HTTPS ? kSchemeHttps : kSchemeHttp;
  rebuilt.strHost = host;
  rebuilt.uPort = 80;
  rebuilt.strUrlPath = cracked.strUrlPath;
  rebuilt.strExtraInfo = cracked.strExtraInfo;
  const CVString built = CreateUrl(rebuilt);

  // Crack the new URL.
  UrlComponents final;
  if (!CrackUrl(built, final)) return false;

  // The path, then the query with its underscore escapes as percent
  // escapes.
  CVString extra = final.strExtraInfo;
  ConvertUnderscoreEncodingToPercentEncoding(extra);
  path = final.strUrlPath + extra;
  return true;
}
