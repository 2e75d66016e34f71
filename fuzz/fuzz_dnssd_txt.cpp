// libFuzzer target for the DNS-SD method's reading of announcements: the
// bytes are a TXT record in its wire form (each string led by its length
// byte), also used as the instance name, host name and service type of
// the services one record is made from.
#include "devicediscovery_dnssd_internal.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

std::vector<std::string> WireStrings(const uint8_t *data, size_t size) {
  std::vector<std::string> strings;
  size_t at = 0;
  while (at < size) {
    const size_t length = data[at++];
    const size_t take = length <= size - at ? length : size - at;
    strings.emplace_back(reinterpret_cast<const char *>(data + at), take);
    at += take;
  }
  return strings;
}

// A text the record holds: bounded, and free of the characters that
// would break a line, a table or a terminal.
void CheckText(const CVString &text) {
  if (text.GetLength() > discovery_detail::kMaxDnssdTextChars) __builtin_trap();
  for (const char16_t c : text.Str()) {
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) __builtin_trap();
  }
}

// A URL is blank or one of the three schemes, with nothing in it that a
// URL may not hold as it stands.
void CheckUri(const CVString &uri) {
  const std::string text = uri.GetAsMultiByte();
  if (text.empty()) return;
  if (text.rfind("ipps://", 0) != 0 && text.rfind("ipp://", 0) != 0 && text.rfind("socket://", 0) != 0)
    __builtin_trap();
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte >= 0x7F || c == '"' || c == '<' || c == '>' || c == '\\' || c == '#' || c == '?')
      __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::vector<std::string> strings = WireStrings(data, size);
  const discovery_detail::DnssdTxtFields fields = discovery_detail::ReadDnssdTxt(strings);
  CheckText(fields.strModel);
  CheckText(fields.strLocation);
  CheckText(fields.strLanguages);
  if (fields.strResourcePath.size() > platform::kMaxDnssdTextBytes) __builtin_trap();

  const std::string raw(reinterpret_cast<const char *>(data), size);
  std::vector<platform::DnssdService> services;
  for (const char *type : {"_ipp._tcp", "_ipps._tcp", "_pdl-datastream._tcp"}) {
    platform::DnssdService service;
    service.strType = type;
    service.strName = raw;
    service.strHostName = strings.empty() ? raw : strings.front();
    service.strAddress = "192.0.2.7";
    service.nPort = static_cast<uint16_t>(size);
    service.vTxt = strings;
    services.push_back(std::move(service));
  }
  platform::DnssdService other = services.front();
  other.strType = raw;
  services.push_back(other);
  const std::vector<PrintingDevice> records = discovery_detail::DnssdRecords(services);
  if (records.size() != 1) __builtin_trap();
  const PrintingDevice &record = records.front();
  for (const CVString *text : {&record.m_strModel, &record.m_strLocation, &record.m_strLanguages,
                               &record.m_strSystemName, &record.m_strDNSName}) {
    CheckText(*text);
  }
  CheckUri(record.m_strUri);
  if (record.m_strUri.GetAsMultiByte().rfind("ipps://", 0) != 0) __builtin_trap();
  for (const char *type : {"_ipp._tcp", "_pdl-datastream._tcp", "_other._tcp"}) {
    CheckUri(discovery_detail::DnssdServiceUri(type, services.front().strHostName, "192.0.2.7", 631,
                                               fields.strResourcePath));
  }
  return 0;
}
