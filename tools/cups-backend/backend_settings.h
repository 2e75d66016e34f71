// What the backend reads from the library's settings, since CUPS starts it
// without options: which discovery methods a listing runs
// (cups.discovery_types), the SNMP community (cups.community), the
// networks to sweep (cups.networks) and how long a listing may take
// (cups.discovery_seconds).
#pragma once

#include <v2coms/printingdevice.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace cups_backend {

// The methods a listing runs unless cups.discovery_types says otherwise.
inline constexpr std::string_view kDefaultDiscoveryTypes = "sweep,broadcast,usb,dnssd";
inline constexpr int kDefaultDiscoverySeconds = 10;
inline constexpr int kMaxDiscoverySeconds = 3600;
inline constexpr std::string_view kDefaultCommunity = "public";

// The discovery methods of a listing.
struct DiscoveryMethods {
  bool bSweep = false;
  bool bBroadcast = false;
  bool bUsb = false;
  bool bDnssd = false;
};

// Parses a comma-separated list of method names ("sweep", "broadcast",
// "usb", "dnssd"; spaces around names and case are ignored). Every name
// the backend knows is in the one table of backend_settings.cpp: a new
// method is a new row there and a new flag here. False with why for an
// unknown or empty name.
bool ParseDiscoveryTypes(std::string_view text, DiscoveryMethods &methods, std::string &why);

// "ADDRESS/MASK" (dotted mask or prefix length) entries separated by
// commas or spaces, as {address, dotted mask}. False with why for an entry
// that is not one.
bool ParseNetworks(std::string_view text, std::vector<std::pair<std::string, std::string>> &networks,
                   std::string &why);

// The settings of one run, read once.
struct BackendSettings {
  DiscoveryMethods methods;
  std::vector<std::pair<std::string, std::string>> vNetworks;  // empty: the host's networks
  std::string strCommunity{kDefaultCommunity};
  int nDiscoverySeconds = kDefaultDiscoverySeconds;
};

// Reads the cups.* settings; a malformed one is reported in why (for an
// ERROR: line) and nothing is returned.
std::optional<BackendSettings> ReadBackendSettings(std::string &why);

}  // namespace cups_backend
