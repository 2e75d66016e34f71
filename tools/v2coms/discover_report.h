// What the discover verb shows: the devices (one JSON line each as they
// come, or a table at the end), the progress (a line redrawn on a
// terminal; with --verbose elsewhere one line per sweep pass), the reasons
// devices were left out (--verbose), and the closing notes and exit code.
#pragma once

#include "discover_plan.h"

#include <v2coms/devicediscovery.h>

#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace v2coms_tool {

// One device the run found.
struct FoundDevice {
  DeviceDiscovery::DiscoveryCallbackType eType = DeviceDiscovery::CALLBACK_DEVICE_FOUND;
  PrintingDevice device;
};

// One device that answered and was not reported, or a method that could
// not run, in the program's text.
struct LeftOut {
  DeviceDiscovery::DiagnosticReason eReason = DeviceDiscovery::DiagnosticReason::IdentificationFailed;
  PrintingDevice::DiscoveryTypes eType = PrintingDevice::DISCOVERY_UNKNOWN;
  std::string strAddress;  // blank for a method
  std::string strDetail;
};

// How the run ended.
struct RunOutcome {
  bool bTimedOut = false;
  bool bInterrupted = false;
  double dSeconds = 0;
  DeviceDiscovery::Progress progress;
};

// The words of a diagnostic: "identification failed", "not a printer" ...
std::string LeftOutLine(const LeftOut &leftOut);

class DiscoverReport {
 public:
  // sweepAddressesPerPass: host addresses of the networks the sweep
  // covers, per pass, 0 when not known beforehand; networks: how many.
  DiscoverReport(const DiscoverPlan &plan, uint64_t sweepAddressesPerPass, size_t networks, bool terminal);

  // A device found (a second report of the same address is dropped).
  void Device(FoundDevice found);
  // A device left out, shown with --verbose (once per address and reason).
  void Diagnostic(const LeftOut &leftOut);
  // The progress, called every 100 ms or so while the run goes on.
  void Tick(const DeviceDiscovery::Progress &progress, double seconds);
  // The table or the completion line, the notes; returns the exit code.
  int Finish(const RunOutcome &outcome);

  size_t DeviceCount() const { return m_vDevices.size(); }

 private:
  std::string Counts(const DeviceDiscovery::Progress &progress, double seconds) const;
  void PrintTable();
  void WarnAboutUnsentRequests(const RunOutcome &outcome) const;
  // When requests went out and not one agent answered: agents stay silent
  // for a community they do not know, which looks exactly like no printer.
  void HintAboutSilence(const RunOutcome &outcome) const;

  const DiscoverPlan &m_plan;
  uint64_t m_nSweepAddressesPerPass;
  size_t m_nNetworks;
  bool m_bTerminal;
  std::vector<FoundDevice> m_vDevices;
  std::set<std::string> m_setAddresses;
  std::set<std::pair<std::string, int>> m_setLeftOut;
  double m_dLastDrawn = -1;
  int m_nPassesShown = 0;
  bool m_bLineDrawn = false;
};

}  // namespace v2coms_tool
