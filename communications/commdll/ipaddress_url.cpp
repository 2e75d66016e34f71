// CIPAddress::WrapIPv6URLIfNeeded: brackets an IPv6 literal host so that it
// can stand in a URL or be handed to the HTTP transport.
#include <v2coms/ipaddress.h>

bool CIPAddress::WrapIPv6URLIfNeeded(CVString *text) {
  if (!text || text->IsBlank()) return false;

  // Find the host: after the scheme when there is one, up to the first '/'.
  CVString lower = *text;
  lower.MakeLower();
  int hostStart = 0;
  const int http = lower.Find(u"http://");
  const int https = lower.Find(u"https://");
  if (http >= 0) {
    hostStart = http + 7;
  } else if (https >= 0) {
    hostStart = https + 8;
  }
  const int slash = text->Find(u'/', hostStart);
  const CVString host = slash >= 0 ? text->Mid(hostStart, slash - hostStart) : text->Mid(hostStart);
  if (host.IsEmpty()) return false;

  // Only a numeric IPv6 address is wrapped: a name or an IPv4 literal
  // resolves to a numeric text that differs from the host text.
  CIPAddress address(host, false);
  if (!address.GetSockAddr() || address.GetIPVer() != IP_VERSION_6) return false;
  const CVString numeric = address.GetAddrStr(nullptr, kNiNumericHost);
  if (numeric.CompareNoCase(host) != 0) return false;

  CVString wrapped = CVString(u"[") + host + CVString(u"]");
  wrapped.Replace(u"%", u"%25");
  text->Replace(host, wrapped);
  return true;
}
