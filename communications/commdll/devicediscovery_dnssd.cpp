// The DNS-SD method: the printers that announce IPP, IPPS or raw printing
// over multicast DNS, as the host's Avahi daemon sees them, reported like
// the findings of the other network methods (the validation, where an
// announcement answers for a printer that does not, is the engine's).
#include <v2coms/devicediscovery.h>

#include "devicediscovery_dnssd_internal.h"
#include "devicediscovery_internal.h"

#include <platform/dnssd.h>

#include <chrono>
#include <new>
#include <string>
#include <vector>

using namespace discovery_detail;

bool DeviceDiscovery::IsDnssdAvailable() {
  std::string why;
  return platform::DnssdAvailable(why);
}

void DeviceDiscovery::DiscoverDnssd() {
  // Browse first, then report: a printer that announces several services
  // is one record, with the URL of its most preferred service, whatever
  // order the services resolved in.
  const std::vector<std::string> types(std::begin(kDnssdServiceTypes), std::end(kDnssdServiceTypes));
  std::vector<platform::DnssdService> services;
  bool outOfMemory = false;
  std::string why;
  const platform::DnssdOutcome outcome = platform::BrowseDnssd(
      types, std::chrono::seconds(DnssdBrowseSeconds()), *m_hStopEvent,
      [&](const platform::DnssdService &service) {
        try {
          services.push_back(service);
        } catch (const std::bad_alloc &) {
          outOfMemory = true;
        }
      },
      why);
  if (outcome == platform::DnssdOutcome::Stopped) return;
  if (outcome == platform::DnssdOutcome::Unavailable || outcome == platform::DnssdOutcome::Failed) {
    // Said once per run; a browse the daemon broke off still reports what
    // it had resolved.
    Diagnostic diagnostic;
    diagnostic.eReason = DiagnosticReason::MethodUnavailable;
    diagnostic.eType = PrintingDevice::DISCOVERY_DNSSD;
    diagnostic.strDetail = CVString::FromAnsi(why);
    ReportDiagnostic(diagnostic);
    if (outcome == platform::DnssdOutcome::Unavailable) return;
  }
  if (outOfMemory) services.clear();
  std::vector<PrintingDevice> batch = DnssdRecords(services);
  m_upState->nAnswers += static_cast<uint32_t>(batch.size());
  ReportNetworkBatch(batch);
}
