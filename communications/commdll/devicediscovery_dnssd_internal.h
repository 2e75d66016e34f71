// What the DNS-SD method makes of the services it resolved: the reading
// of a printer's TXT record, the service's URL, and one record per IPv4
// address. Internal to the library (its tests and fuzz target reach it
// through the static archive of its objects); not an installed header.
#pragma once

#include <v2coms/printingdevice.h>
#include <v2util/cvstring.h>

#include <platform/dnssd.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace discovery_detail {

// The service types browsed, in the order their URL is preferred.
inline constexpr const char *kDnssdServiceTypes[] = {"_ipps._tcp", "_ipp._tcp", "_pdl-datastream._tcp"};
inline constexpr int kDnssdServiceTypeCount = 3;

// Characters kept of a text taken from an announcement (a TXT string is at
// most 255 bytes on the wire; the cut is a second guard).
inline constexpr int kMaxDnssdTextChars = 255;

// discovery.dnssd_seconds, and its bounds: a value outside them, or one
// that is no number, gives the default.
inline constexpr int64_t kDefaultDnssdSeconds = 3;
inline constexpr int64_t kMaxDnssdSeconds = 300;
int64_t DnssdBrowseSeconds();

// What a printer's TXT record says.
struct DnssdTxtFields {
  CVString strModel;            // "ty", else "product" without its parentheses
  CVString strLocation;         // "note"
  CVString strLanguages;        // "pdl", the MIME types as announced
  std::string strResourcePath;  // "rp", the bytes as announced (no leading '/')
};

// Reads TXT strings by the rules of DNS-SD: "key=value" (a string without
// '=' is a key with no value, one that starts with '=' or whose key is not
// printable ASCII is ignored), keys in any letter case, and only the first
// of a repeated key counts. Values are UTF-8 (bytes that are not are
// Latin-1); control characters become spaces, white space around a value
// is dropped and a value is cut to kMaxDnssdTextChars. A missing key
// leaves its field blank. Never fails.
DnssdTxtFields ReadDnssdTxt(const std::vector<std::string> &strings);

// A text of an announcement (instance or host name, a TXT value) as the
// record holds it: the decoding, cleaning and cut of ReadDnssdTxt.
CVString DnssdText(std::string_view bytes);

// The place of a service type in kDnssdServiceTypes (so the lower, the more
// preferred), or -1 for any other type.
int DnssdServiceRank(std::string_view type);

// The URL of a service: ipps://HOST:PORT/PATH, ipp://HOST:PORT/PATH or
// socket://HOST:PORT. HOST is the host name (without a final dot) when it
// is a plain DNS name (letters, digits, '-', '_' and '.'), else the
// address; PATH is the resource path with every byte a URL may not hold as
// it stands percent-encoded. Blank for another type.
CVString DnssdServiceUri(std::string_view type, std::string_view hostName, std::string_view address,
                         uint16_t port, std::string_view resourcePath);

// Whether an announced "pdl" list names the language the way SupportsPDL
// answers for SNMP: PDL_POSTSCRIPT application/postscript, PDL_PCL
// application/vnd.hp-PCL, PDL_PCL_XL application/vnd.hp-PCLXL or PCL (any
// letter case, white space around items ignored). False for 3, 4 and
// PDL_ANY.
bool DnssdLanguagesInclude(const CVString &languages, PrintingDevice::PDLs language);

// One record per IPv4 address among services of the three types (others
// are left out), in the order the addresses first came: address, DNS name,
// system name (the instance name) and URL from the most preferred service
// of the address; model, location and languages from the most preferred
// one that announces them. DISCOVERY_DNSSD.
std::vector<PrintingDevice> DnssdRecords(const std::vector<platform::DnssdService> &services);

}  // namespace discovery_detail
