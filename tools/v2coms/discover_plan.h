// The discover verb's plan: what its command line asks for, checked, with
// the addresses the run will cover worked out beforehand (for counts that
// say what they count).
#pragma once

#include "commands.h"

#include <v2coms/printingdevice.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace v2coms_tool {

// A network the sweep covers.
struct SweptNetwork {
  std::string strAddress;
  std::string strMask;         // dotted
  uint64_t nAddressesPerPass;  // host addresses one sweep pass sends to
};

struct DiscoverPlan {
  bool bSweep = false;
  bool bBroadcast = false;
  bool bUsb = false;
  bool bDnssd = false;
  // --network with room for hosts: swept by the engine.
  std::vector<SweptNetwork> vNamedNetworks;
  // --network /31 and /32: the sweep sends nothing there, so these
  // addresses are identified directly.
  std::vector<std::string> vDirectAddresses;
  std::string strDirectMask;  // the mask those were given with (the last one)
  bool bExtend = false;       // sweep the networks of the port printers
  int nWalkupSeconds = 0;
  int nTimeoutSeconds = 0;
  bool bTimeoutGiven = false;  // --timeout was on the command line
  std::string strCommunity;
  PrintingDevice::PDLs ePdl = PrintingDevice::PDL_ANY;
  bool bJson = false;
  bool bVerbose = false;
  uint64_t nSweepMaxAddresses = 0;  // the sweep's cap on one network

  // The engine's methods for the host itself (the host's networks are
  // left alone when networks are named).
  std::vector<PrintingDevice::DiscoveryTypes> LocalTypes() const;
  // Whether anything was named with --network.
  bool NamesNetworks() const { return !vNamedNetworks.empty() || !vDirectAddresses.empty(); }
};

// The sweep's passes over each network.
inline constexpr int kSweepPasses = 2;
// The run gives up (and shuts the engine down) after this long unless
// --timeout says otherwise.
inline constexpr int kDefaultDiscoverTimeoutSeconds = 3600;

// The plan of words (the verb's arguments), or the usage error.
std::optional<std::string> BuildDiscoverPlan(const GlobalOptions &options,
                                             const std::vector<std::string> &words, DiscoverPlan &plan);

// Host addresses one sweep pass covers on address/mask (both dotted), by
// the sweep's rule: network + 1 to broadcast - 1, without the .0 addresses
// after the first, at most maxAddresses; 0 for a /31 or /32.
uint64_t SweepAddressesPerPass(uint32_t address, uint32_t mask, uint64_t maxAddresses);

}  // namespace v2coms_tool
