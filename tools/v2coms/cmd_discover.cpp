// The discover verb: runs the library's discovery engine (network sweep,
// SNMP broadcast, USB, named networks, the walk-up listener) and shows the
// printers it reports. Three steps: the plan (the command line checked),
// the run (the engine until it is done, the time is up or Ctrl-C), the
// report (table or JSON lines, progress, reasons, exit code).
#include "address_text.h"
#include "commands.h"
#include "discover_plan.h"
#include "discover_report.h"
#include "discover_run.h"

#include <v2coms/hostinterface.h>
#include <v2util/console.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace v2coms_tool {

extern const char kDiscoverUsage[] =
    "discover [--types sweep,broadcast,usb,dnssd] [--network ADDRESS/MASK]... [--extend] [--walkup SECONDS]\n"
    "         [--community COMMUNITY] [--pdl any|postscript|pcl|pclxl] [--timeout SECONDS] [--json]\n"
    "         (default: sweep and broadcast over the host's networks; with --network only the named\n"
    "         networks are swept, and the addresses of a /31 or /32 identified directly; MASK is dotted\n"
    "         or a prefix length; --extend also sweeps the networks of the printers behind the host's\n"
    "         TCP/IP printer queues)";

int DiscoverCommand(const GlobalOptions &options, const std::vector<std::string> &words);

namespace {

const Verb &DiscoverVerb() {
  static const Verb verb = {"discover", DiscoverCommand, kDiscoverUsage};
  return verb;
}

// Host addresses per sweep pass over everything the plan sweeps, and how
// many networks that is; 0 addresses when not known beforehand (the
// printer ports' networks are learnt during the run).
std::pair<uint64_t, size_t> SweepSize(const DiscoverPlan &plan) {
  if (plan.bExtend) return {0, 0};
  uint64_t addresses = 0;
  size_t networks = plan.vNamedNetworks.size();
  for (const SweptNetwork &network : plan.vNamedNetworks) addresses += network.nAddressesPerPass;
  const std::vector<PrintingDevice::DiscoveryTypes> local = plan.LocalTypes();
  if (std::find(local.begin(), local.end(), PrintingDevice::DISCOVERY_NETWORK_SWEEP) != local.end()) {
    const uint64_t cap = plan.nSweepMaxAddresses;
    for (const _NetworkAttributes &network : NetworkInterfaces::GetInterfaces()) {
      uint32_t address = 0;
      uint32_t mask = 0;
      if (!ParseDottedIPv4(network.m_strIPAddress.GetAsMultiByte(), address) ||
          !ParseDottedIPv4(network.m_strSubnetMask.GetAsMultiByte(), mask))
        continue;
      addresses += SweepAddressesPerPass(address, mask, cap);
      ++networks;
    }
  }
  return {addresses, networks};
}

}  // namespace

int DiscoverCommand(const GlobalOptions &options, const std::vector<std::string> &words) {
  DiscoverPlan plan;
  if (const std::optional<std::string> error = BuildDiscoverPlan(options, words, plan)) {
    return UsageError(DiscoverVerb(), *error);
  }
  const auto [addressesPerPass, networks] = SweepSize(plan);
  DiscoverReport report(plan, addressesPerPass, networks, IsStandardErrorTerminal());
  DiscoverRun run(plan, report);
  const RunOutcome outcome = run.Wait();
  // What was found is shown before the run's threads are waited for (in
  // its destructor): after Ctrl-C an identification in progress may take
  // seconds more.
  return report.Finish(outcome);
}

}  // namespace v2coms_tool
