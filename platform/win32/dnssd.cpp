// DNS-SD browsing on Windows: not built yet (the system's DnsServiceBrowse
// would serve it). Every browse answers Unavailable with the reason, so the
// discovery method reports it and the other methods go on.
#include <platform/dnssd.h>

namespace platform {

namespace {

constexpr char kNotBuilt[] = "DNS-SD browsing is not built into the Windows library yet";

}  // namespace

DnssdOutcome BrowseDnssd(const std::vector<std::string> &, std::chrono::milliseconds, const Event &,
                         const std::function<void(const DnssdService &)> &, std::string &why) {
  why = kNotBuilt;
  return DnssdOutcome::Unavailable;
}

bool DnssdAvailable(std::string &why) {
  why = kNotBuilt;
  return false;
}

}  // namespace platform
