// The DNS-SD method's reading of what printers announce: TXT records, the
// service URL, the languages, and the grouping of services into one record
// per IPv4 address.
#include "devicediscovery_dnssd_internal.h"

#include <platform/settings.h>

#include <algorithm>
#include <set>
#include <unordered_map>

namespace discovery_detail {
namespace {

// Folds only A to Z, whatever the locale; bytes of 0x80 and above pass through unchanged.
char LowerAscii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

// DnssdText calls this after control characters have become spaces, so line breaks at either end
// of a text are trimmed too.
bool IsSpace(char16_t c) {
  return c == u' ' || c == u'\t';
}

// A key is one or more printable ASCII characters other than '='.
bool IsValidKey(std::string_view key) {
  // A string such as "=x" reaches here as an empty key. '=' itself needs no test, since
  // ReadDnssdTxt cuts the key at the first one.
  if (key.empty()) return false;
  for (const char c : key) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte > 0x7E) return false;
  }
  return true;
}

// "(HP LaserJet 4100)" gives "HP LaserJet 4100": the product key holds a
// PostScript product name in parentheses.
std::string_view WithoutParentheses(std::string_view value) {
  // The size test also keeps front() and back() off an empty view. One outer pair is removed, so
  // "((A))" gives "(A)".
  if (value.size() >= 2 && value.front() == '(' && value.back() == ')')
    return value.substr(1, value.size() - 2);
  return value;
}

bool IsHostNameCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
         c == '.';
}

// A resource path may keep these bytes as they are (RFC 3986's unreserved
// and sub-delims, ':', '@' and '/'); '%' stays when two hexadecimal digits
// follow (already encoded); every other byte is percent-encoded.
bool IsPathCharacter(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  // The view leaves out the literal's terminating zero, so a zero byte is not found here and gets
  // encoded as %00.
  return std::string_view("-._~!$&'()*+,;=:@/").find(c) != std::string_view::npos;
}

bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

std::string EncodedPath(std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (size_t i = 0; i < path.size(); ++i) {
    const char c = path[i];
    // The bound on i + 2 keeps both digit reads inside the path. "%2F" passes through unchanged,
    // while "100%" becomes "100%25" and "%zz" becomes "%25zz".
    if (IsPathCharacter(c) ||
        (c == '%' && i + 2 < path.size() && IsHexDigit(path[i + 1]) && IsHexDigit(path[i + 2]))) {
      out += c;
      continue;
    }
    // Without the unsigned cast, a byte from 0x80 up could be negative and index outside kHex. A
    // space, 0x20, picks kHex[2] and kHex[0], giving "%20".
    const auto byte = static_cast<unsigned char>(c);
    out += '%';
    out += kHex[byte >> 4];
    out += kHex[byte & 0x0F];
  }
  return out;
}

// The best service of each kind of field for one address.
struct AddressRecord {
  PrintingDevice record;
  // Real ranks run from 0 to 2, so the starting value 3 loses to the first service that has
  // something to give.
  int nIdentityRank = kDnssdServiceTypeCount;  // of the service that gave address, names and URL
  int nModelRank = kDnssdServiceTypeCount;
  int nLocationRank = kDnssdServiceTypeCount;
  int nLanguagesRank = kDnssdServiceTypeCount;
};

// Folds one service into its address's record. Ranks are compared strictly, so between services of
// equal rank the earlier one stays. If raw printing (2) names a model and IPPS (0) then comes
// without one, the URL becomes the IPPS one and the model stays.
void Merge(AddressRecord &entry, const platform::DnssdService &service, int rank) {
  PrintingDevice &record = entry.record;
  const DnssdTxtFields txt = ReadDnssdTxt(service.vTxt);
  // These fields change together, so the names, port and resource path in a record all come from
  // the same service.
  if (rank < entry.nIdentityRank) {
    entry.nIdentityRank = rank;
    std::string host = service.strHostName;
    if (!host.empty() && host.back() == '.') host.pop_back();
    record.m_strDNSName = DnssdText(host);
    record.m_strSystemName = DnssdText(service.strName);
    record.m_strUri =
        DnssdServiceUri(service.strType, host, service.strAddress, service.nPort, txt.strResourcePath);
  }
  auto take = [rank](const CVString &value, CVString &field, int &fieldRank) {
    // A blank value must not claim the rank, or it would shut out a less preferred service that
    // does announce the field.
    if (value.IsBlank() || rank >= fieldRank) return;
    field = value;
    fieldRank = rank;
  };
  take(txt.strModel, record.m_strModel, entry.nModelRank);
  take(txt.strLocation, record.m_strLocation, entry.nLocationRank);
  take(txt.strLanguages, record.m_strLanguages, entry.nLanguagesRank);
}

}  // namespace

int64_t DnssdBrowseSeconds() {
  // Out-of-range settings are not clamped to the nearest bound: 300 stands, but 0 and 301 both
  // give 3.
  const int64_t seconds = platform::Settings::GetInt(platform::kSettingDnssdSeconds, kDefaultDnssdSeconds);
  return (seconds < 1 || seconds > kMaxDnssdSeconds) ? kDefaultDnssdSeconds : seconds;
}

CVString DnssdText(std::string_view bytes) {
  std::u16string text = CVString::FromAnsi(bytes).Str();
  // Control characters (C0, DEL and C1) would break a line or a terminal.
  for (char16_t &c : text) {
    // Done before the trimming below, so that a control character at either end is dropped as
    // white space.
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) c = u' ';
  }
  size_t begin = 0;
  while (begin < text.size() && IsSpace(text[begin])) ++begin;
  size_t end = text.size();
  while (end > begin && IsSpace(text[end - 1])) --end;
  text = text.substr(begin, end - begin);
  // The limit counts UTF-16 units after decoding, not the bytes announced.
  if (text.size() > static_cast<size_t>(kMaxDnssdTextChars)) {
    // If unit 254 is a high surrogate, its partner at 255 would be cut off, so the text ends at
    // 254 units instead.
    size_t cut = kMaxDnssdTextChars;
    // Never half a surrogate pair.
    if (text[cut - 1] >= 0xD800 && text[cut - 1] <= 0xDBFF) --cut;
    text.resize(cut);
  }
  return CVString(std::move(text));
}

DnssdTxtFields ReadDnssdTxt(const std::vector<std::string> &strings) {
  DnssdTxtFields fields;
  std::set<std::string> seen;
  CVString product;
  for (const std::string &entry : strings) {
    // Splitting at the first '=' leaves later ones in the value. Without any, equals is npos and
    // the key is the whole string.
    const size_t equals = entry.find('=');
    const std::string_view key = std::string_view(entry).substr(0, equals);
    if (!IsValidKey(key)) continue;
    std::string lowered(key);
    for (char &c : lowered) c = LowerAscii(c);
    // The key is recorded before the test for a value, so a bare "ty" makes a later "ty=X" count
    // as a repeat.
    if (!seen.insert(lowered).second) continue;  // only the first of a repeated key counts
    if (equals == std::string::npos) continue;   // a key without a value says nothing here
    const std::string_view value = std::string_view(entry).substr(equals + 1);
    if (lowered == "ty") {
      fields.strModel = DnssdText(value);
    } else if (lowered == "product") {
      product = DnssdText(WithoutParentheses(value));
    } else if (lowered == "note") {
      fields.strLocation = DnssdText(value);
    } else if (lowered == "pdl") {
      fields.strLanguages = DnssdText(value);
    } else if (lowered == "rp") {
      // The path skips DnssdText because its exact bytes are percent-encoded later. Leading
      // slashes go because DnssdServiceUri writes its own: "/ipp/print" is kept as "ipp/print".
      std::string_view path = value.substr(0, platform::kMaxDnssdTextBytes);
      while (!path.empty() && path.front() == '/') path.remove_prefix(1);
      fields.strResourcePath = std::string(path);
    }
  }
  // Decided after the loop because the keys may come in any order. An empty "ty=" also falls back
  // to the product.
  if (fields.strModel.IsBlank()) fields.strModel = product;
  return fields;
}

int DnssdServiceRank(std::string_view type) {
  for (int i = 0; i < kDnssdServiceTypeCount; ++i) {
    if (EqualsNoCase(type, kDnssdServiceTypes[i])) return i;
  }
  return -1;
}

CVString DnssdServiceUri(std::string_view type, std::string_view hostName, std::string_view address,
                         uint16_t port, std::string_view resourcePath) {
  // Indexed by DnssdServiceRank, so the order must match kDnssdServiceTypes.
  static constexpr const char *kSchemes[] = {"ipps", "ipp", "socket"};
  const int rank = DnssdServiceRank(type);
  if (rank < 0) return CVString();
  if (!hostName.empty() && hostName.back() == '.') hostName.remove_suffix(1);
  // A name with a space or a non-ASCII byte fails this test, and the address takes its place in
  // the URL.
  const bool plainName = !hostName.empty() && hostName.size() <= platform::kMaxDnssdTextBytes &&
                         std::all_of(hostName.begin(), hostName.end(), IsHostNameCharacter);
  std::string host(plainName ? hostName : address);
  if (host.empty()) return CVString();
  std::string uri = std::string(kSchemes[rank]) + "://" + host + ":" + std::to_string(port);
  if (rank != 2) uri += "/" + EncodedPath(resourcePath.substr(0, platform::kMaxDnssdTextBytes));
  return CVString::FromAnsi(uri);
}

bool DnssdLanguagesInclude(const CVString &languages, PrintingDevice::PDLs language) {
  std::vector<std::string_view> wanted;
  switch (language) {
    case PrintingDevice::PDL_POSTSCRIPT:
      wanted = {"application/postscript"};
      break;
    case PrintingDevice::PDL_PCL:
      wanted = {"application/vnd.hp-pcl"};
      break;
    case PrintingDevice::PDL_PCL_XL:
      // Plain PCL counts for PCL XL here, as in LanguageMatches for SNMP.
      wanted = {"application/vnd.hp-pclxl", "application/vnd.hp-pcl"};
      break;
    case PrintingDevice::PDL_ANY:
      return false;
  }
  // A language value outside the enumerators matches no case and leaves the list empty.
  if (wanted.empty()) return false;
  const std::string list = languages.GetAsMultiByte();
  size_t start = 0;
  while (start <= list.size()) {
    // With no comma left, the item runs to the end of the list and start becomes size + 1, which
    // ends the loop. For "a,b" start goes 0, 2, 4.
    const size_t comma = std::min(list.find(',', start), list.size());
    std::string_view item = std::string_view(list).substr(start, comma - start);
    while (!item.empty() && (item.front() == ' ' || item.front() == '\t')) item.remove_prefix(1);
    while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) item.remove_suffix(1);
    // Whole items are compared, so "application/vnd.hp-PCLXL" does not pass for PCL.
    for (const std::string_view name : wanted) {
      if (EqualsNoCase(item, name)) return true;
    }
    start = comma + 1;
  }
  return false;
}

std::vector<PrintingDevice> DnssdRecords(const std::vector<platform::DnssdService> &services) {
  std::vector<AddressRecord> entries;
  // Holds positions rather than pointers, because entries may move its elements as it grows.
  std::unordered_map<std::string, size_t> byAddress;
  for (const platform::DnssdService &service : services) {
    const int rank = DnssdServiceRank(service.strType);
    if (rank < 0 || service.strAddress.empty()) continue;
    // For a new address, entries.size() is the position of the element appended just below. For a
    // known one, emplace changes nothing and place leads to the existing entry.
    auto [place, added] = byAddress.emplace(service.strAddress, entries.size());
    if (added) {
      entries.emplace_back();
      entries.back().record.m_strIPAddress = CVString::FromAnsi(service.strAddress);
      entries.back().record.m_eDiscoveryType = PrintingDevice::DISCOVERY_DNSSD;
    }
    Merge(entries[place->second], service, rank);
  }
  std::vector<PrintingDevice> records;
  records.reserve(entries.size());
  // Only the records are moved out; the ranks have served their purpose once every service is
  // merged.
  for (AddressRecord &entry : entries) records.push_back(std::move(entry.record));
  return records;
}

}  // namespace discovery_detail
