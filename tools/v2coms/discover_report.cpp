// The discover verb's output.
#include "discover_report.h"

#include "address_text.h"
#include "device_json.h"
#include "interrupt.h"
#include "output_json.h"

#include <algorithm>
#include <cstdio>

namespace v2coms_tool {

namespace {

// Only a count of 1 takes the singular, so 0 reads "0 networks".
std::string Plural(uint64_t count, const char *one, const char *many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

// A method's name for the diagnostics of a method that may be newer than
// this table.
std::string MethodName(PrintingDevice::DiscoveryTypes type) {
  // "unknown" is the text that marks a type without a name; the number is shown instead, so that
  // the line still tells which method it was.
  const std::string name = DiscoveryTypeName(type);
  return name != "unknown" ? name : "method " + std::to_string(static_cast<int>(type));
}

std::string ReasonText(DeviceDiscovery::DiagnosticReason reason) {
  using R = DeviceDiscovery::DiagnosticReason;
  switch (reason) {
    case R::IdentificationFailed:
      return "identification failed";
    case R::NotAPrinter:
      return "not a printer";
    case R::FilteredOut:
      return "left out by the model filter";
    case R::LanguageMissing:
      return "left out by the language filter (--pdl)";
    case R::MethodUnavailable:
      return "method unavailable";
  }
  // Reached by a value the switch has no case for. Without a default label, compilers can warn
  // when a new reason is added to the enum and not handled above.
  return "reason " + std::to_string(static_cast<int>(reason));
}

void PrintJsonDevice(const FoundDevice &found) {
  using K = DeviceKey;
  JsonWriter json;
  json.BeginObject();
  WriteDeviceFields(
      json, DeviceFields(found.device, {K::Address, K::DnsName, K::SubnetMask, K::SystemName, K::Model,
                                        K::Location, K::Contact, K::SysObjectId, K::UsbVendorId,
                                        K::UsbProductId, K::DiscoveryType, K::Uri}));
  json.Key("callback").String(found.eType == DeviceDiscovery::CALLBACK_WALKUP_REQUEST ? "walkup" : "found");
  json.EndObject();
  std::printf("%s\n", json.Text().c_str());
  // Stdout is usually block-buffered when it goes to a pipe or file; the flush lets a reader have
  // each device while the run goes on.
  std::fflush(stdout);
}

// Cuts a cell to width characters (bytes; device texts are mostly ASCII).
std::string Cell(const std::string &text, size_t width) {
  // The result is width bytes long either way: at width 5, "usb" gets two spaces and "printer"
  // becomes "prin~". width must be at least 1, or the subtraction below wraps.
  if (text.size() <= width) return text + std::string(width - text.size(), ' ');
  return text.substr(0, width - 1) + "~";
}

}  // namespace

std::string LeftOutLine(const LeftOut &leftOut) {
  // "ADDRESS (METHOD) not reported: REASON: DETAIL", or for a method that
  // could not run "METHOD: REASON: DETAIL".
  std::string line = "discover: ";
  if (leftOut.strAddress.empty()) {
    line += MethodName(leftOut.eType) + ": " + ReasonText(leftOut.eReason);
  } else {
    line += leftOut.strAddress + " (" + MethodName(leftOut.eType) +
            ") not reported: " + ReasonText(leftOut.eReason);
  }
  if (!leftOut.strDetail.empty()) line += ": " + leftOut.strDetail;
  return line;
}

// The plan is kept by reference, not copied, so it must outlive the report.
DiscoverReport::DiscoverReport(const DiscoverPlan &plan, uint64_t sweepAddressesPerPass, size_t networks,
                               bool terminal)
    : m_plan(plan),
      m_nSweepAddressesPerPass(sweepAddressesPerPass),
      m_nNetworks(networks),
      m_bTerminal(terminal) {}

// The first record of an address wins: the key leaves out the callback type, so a walk-up request
// from an address already found is dropped too. With JSON the device is printed here, otherwise it
// waits for PrintTable.
void DiscoverReport::Device(FoundDevice found) {
  const std::string address = Utf8(found.device.m_strIPAddress);
  // USB records have no address and are never the same record twice.
  if (!address.empty() && !m_setAddresses.insert(address).second) return;
  // Has to come before the move below, which empties found.
  if (m_plan.bJson) PrintJsonDevice(found);
  m_vDevices.push_back(std::move(found));
}

// The key joins address, detail and reason, so the same device is shown again if its detail
// changes. Without --verbose nothing is remembered either.
void DiscoverReport::Diagnostic(const LeftOut &leftOut) {
  if (!m_plan.bVerbose) return;
  // A device the model filter leaves out comes back with every pass.
  if (!m_setLeftOut.insert({leftOut.strAddress + "/" + leftOut.strDetail, static_cast<int>(leftOut.eReason)})
           .second)
    return;
  // Ends the progress line that Tick left open, so the message starts on a line of its own. The
  // next Tick draws a new progress line beneath it.
  if (m_bLineDrawn) std::fprintf(stderr, "\n");
  m_bLineDrawn = false;
  std::fprintf(stderr, "%s\n", LeftOutLine(leftOut).c_str());
  std::fflush(stderr);
}

// For one /24 with three devices found this gives "1 network, 254 addresses × 2 passes, 508
// requests sent, 3 devices found, 4.2 s".
std::string DiscoverReport::Counts(const DeviceDiscovery::Progress &progress, double seconds) const {
  // The larger of the engine's count and the number known beforehand, so the networks are counted
  // even while the engine reports fewer.
  const uint64_t networks = std::max<uint64_t>(progress.nNetworks, m_nNetworks);
  std::string text;
  // A run with direct addresses alone leaves this part out instead of saying "0 networks".
  if (networks > 0 || m_plan.vDirectAddresses.empty()) text = Plural(networks, "network", "networks") + ", ";
  if (m_nSweepAddressesPerPass > 0) {
    text += Plural(m_nSweepAddressesPerPass, "address", "addresses") + " \u00d7 " +
            std::to_string(kSweepPasses) + " passes, ";
  }
  text += Plural(progress.nAddressesProbed, "request", "requests") + " sent";
  if (!m_plan.vDirectAddresses.empty()) {
    text += ", " + Plural(m_plan.vDirectAddresses.size(), "address", "addresses") + " identified directly";
  }
  char time[32];
  std::snprintf(time, sizeof time, "%.1f s", seconds);
  return text + ", " + Plural(m_vDevices.size(), "device", "devices") + " found, " + time;
}

void DiscoverReport::Tick(const DeviceDiscovery::Progress &progress, double seconds) {
  if (m_bTerminal && !m_plan.bJson) {
    // Redrawn at most four times a second.
    if (m_dLastDrawn >= 0 && seconds - m_dLastDrawn < 0.25) return;
    m_dLastDrawn = seconds;
    // The carriage return goes back over the line drawn before; the trailing spaces wipe what is
    // left when the new text is a little shorter, as when "0 devices" becomes "1 device".
    std::fprintf(stderr, "\rdiscover: %s   ", Counts(progress, seconds).c_str());
    std::fflush(stderr);
    m_bLineDrawn = true;
    return;
  }
  // Elsewhere a line only when a sweep pass has been sent, with --verbose.
  if (!m_plan.bVerbose || m_nSweepAddressesPerPass == 0) return;
  // A loop, because one call may find both passes sent. With 254 addresses per pass the lines come
  // at 254 and 508 requests, and m_nPassesShown keeps each from being shown twice.
  while (m_nPassesShown < kSweepPasses &&
         progress.nAddressesProbed >= m_nSweepAddressesPerPass * static_cast<uint64_t>(m_nPassesShown + 1)) {
    ++m_nPassesShown;
    std::fprintf(stderr, "discover: sweep pass %d of %d sent: %s\n", m_nPassesShown, kSweepPasses,
                 Counts(progress, seconds).c_str());
    std::fflush(stderr);
  }
}

void DiscoverReport::PrintTable() {
  if (m_vDevices.empty()) {
    std::printf("No printers found.\n");
    return;
  }
  // Sorts the stored devices in place. Being stable, it keeps records that compare equal in the
  // order they arrived.
  std::stable_sort(m_vDevices.begin(), m_vDevices.end(), [](const FoundDevice &a, const FoundDevice &b) {
    return AddressBefore(Utf8(a.device.m_strIPAddress), Utf8(b.device.m_strIPAddress));
  });
  // The widths must match those of the rows below. 15 holds the longest dotted address, and the
  // last column is not padded because nothing follows it.
  std::printf("%s %s %s %s %s\n", Cell("ADDRESS", 15).c_str(), Cell("NAME", 22).c_str(),
              Cell("MODEL", 30).c_str(), Cell("LOCATION", 22).c_str(), "FOUND BY");
  for (const FoundDevice &found : m_vDevices) {
    const PrintingDevice &d = found.device;
    std::string how = DiscoveryTypeName(d.m_eDiscoveryType);
    if (found.eType == DeviceDiscovery::CALLBACK_WALKUP_REQUEST) how += " (install request)";
    std::printf("%s %s %s %s %s\n", Cell(Utf8(d.m_strIPAddress), 15).c_str(),
                Cell(Utf8(d.m_strSystemName), 22).c_str(), Cell(Utf8(d.m_strModel), 30).c_str(),
                Cell(Utf8(d.m_strLocation), 22).c_str(), how.c_str());
  }
}

// A run cut short has sent fewer requests anyway, and with --extend the total also counts networks
// that the plan doesn't know, so neither can be compared.
void DiscoverReport::WarnAboutUnsentRequests(const RunOutcome &outcome) const {
  // Only named networks tell beforehand what the sweep must send.
  if (outcome.bTimedOut || outcome.bInterrupted || m_plan.vNamedNetworks.empty() || m_plan.bExtend) return;
  // For one /24 that is 254 × 2 = 508; if 300 were sent, the warning speaks of 208 of 508.
  const uint64_t expected = m_nSweepAddressesPerPass * kSweepPasses;
  const uint64_t sent = outcome.progress.nAddressesProbed;
  if (expected == 0 || sent >= expected) return;
  std::string networks;
  for (const SweptNetwork &network : m_plan.vNamedNetworks) {
    networks += (networks.empty() ? "" : ", ") + network.strAddress + "/" + network.strMask;
  }
  if (sent == 0) {
    std::fprintf(stderr,
                 "discover: warning: not one request could be sent to %s: this host has no route there\n",
                 networks.c_str());
  } else {
    std::fprintf(
        stderr,
        "discover: warning: %llu of %llu requests could not be sent to %s: no route to some of them\n",
        static_cast<unsigned long long>(expected - sent), static_cast<unsigned long long>(expected),
        networks.c_str());
  }
}

// A single answer or any device found, even over USB, keeps the hint away. A timeout doesn't,
// since requests have gone out by then.
void DiscoverReport::HintAboutSilence(const RunOutcome &outcome) const {
  if (outcome.bInterrupted || outcome.progress.nAddressesProbed == 0 || outcome.progress.nAnswers != 0 ||
      !m_vDevices.empty()) {
    return;
  }
  const std::string community = m_plan.strCommunity.empty() ? "public" : m_plan.strCommunity;
  std::fprintf(stderr,
               "discover: no agent answered the %llu SNMP requests with community \"%s\": an agent stays "
               "silent for a community it does not know (--community)\n",
               static_cast<unsigned long long>(outcome.progress.nAddressesProbed), community.c_str());
}

// The closing counts come first, then the results, then the notes, and the exit code last. It
// relies on all pending events having been delivered, as DiscoverRun::Wait does after shutting the
// engine down.
int DiscoverReport::Finish(const RunOutcome &outcome) {
  if (m_bTerminal && !m_plan.bJson) {
    std::fprintf(stderr, "\rdiscover: %s\n", Counts(outcome.progress, outcome.dSeconds).c_str());
  } else if (m_plan.bVerbose) {
    std::fprintf(stderr, "discover: %s: %s\n", outcome.bTimedOut || outcome.bInterrupted ? "stopped" : "done",
                 Counts(outcome.progress, outcome.dSeconds).c_str());
  }
  if (m_plan.bJson) {
    // The devices were printed as they came, so this last line only closes the stream; "complete"
    // is false when a timeout or an interrupt cut the run short.
    std::printf("{\"complete\":%s,\"devices\":%zu,\"seconds\":%.3f}\n",
                outcome.bTimedOut || outcome.bInterrupted ? "false" : "true", m_vDevices.size(),
                outcome.dSeconds);
  } else {
    PrintTable();
  }
  // Pushes the results out before the notes go to stderr, so that they appear in this order where
  // both streams share a terminal.
  std::fflush(stdout);
  WarnAboutUnsentRequests(outcome);
  HintAboutSilence(outcome);
  if (outcome.bInterrupted) {
    std::fprintf(stderr, "discover: interrupted after %.1f s: the devices shown were found until then\n",
                 outcome.dSeconds);
    return kExitInterrupted;
  }
  if (outcome.bTimedOut) {
    std::fprintf(
        stderr, "discover: stopped after %d s (%s) before discovery finished: devices may have been missed\n",
        m_plan.nTimeoutSeconds, m_plan.bTimeoutGiven ? "--timeout" : "the built-in limit");
    // A time limit the user set is the run asked for; the built-in one
    // stops a run that should have ended long before.
    return m_plan.bTimeoutGiven ? kExitOk : kExitFailure;
  }
  return kExitOk;
}

}  // namespace v2coms_tool
