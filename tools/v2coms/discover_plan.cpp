// The discover verb's command line, turned into a plan.
#include "discover_plan.h"

#include "address_text.h"
#include "arguments.h"

#include <v2coms/devicediscovery.h>
#include <v2util/appsettings.h>

#include <algorithm>

namespace v2coms_tool {

namespace {

// The sweep's own cap on one network, unless the settings say otherwise.
constexpr uint64_t kDefaultSweepMaxAddresses = 65534;

// Accepts plain decimal digits only, so a sign, a space or an empty text fails. On failure value
// is left untouched, which lets callers set a default before the call.
bool ParseNumber(const std::string &text, int low, int high, int &value) {
  // Nine digits reach at most 999999999, which fits a 32-bit int, so the multiplication below
  // cannot overflow.
  if (text.empty() || text.size() > 9) return false;
  int result = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    result = result * 10 + (c - '0');
  }
  if (result < low || result > high) return false;
  value = result;
  return true;
}

// A missing, malformed or out-of-range setting falls back to the default without an error. 0 is
// accepted as a cap, and SweepAddressesPerPass then returns 0 for any network.
uint64_t SweepMaxAddresses() {
  int cap = 0;
  const std::optional<std::string> text = AppSettings::Get("discovery.sweep_max_addresses");
  if (text && ParseNumber(*text, 0, 1 << 30, cap)) return static_cast<uint64_t>(cap);
  return kDefaultSweepMaxAddresses;
}

// "ADDRESS/MASK" with a dotted mask or a prefix length, as host-order
// values.
bool ParseNetwork(const std::string &text, uint32_t &address, uint32_t &mask) {
  const size_t slash = text.find('/');
  if (slash == std::string::npos) return false;
  if (!ParseDottedIPv4(text.substr(0, slash), address)) return false;
  const std::string maskText = text.substr(slash + 1);
  int bits = 0;
  // A prefix length is tried first. A dotted mask fails here on its first dot and goes on to the
  // dotted parser below.
  if (ParseNumber(maskText, 0, 32, bits)) {
    // Shifting a 32-bit value by 32 is undefined, so /0 is handled apart. A /24 shifts by 8 and
    // gives 255.255.255.0.
    mask = bits == 0 ? 0 : 0xFFFFFFFFu << (32 - bits);
    return true;
  }
  return ParseDottedIPv4(maskText, mask);
}

// --network may be given several times; the argument parser keeps one
// value per option, so those are taken out first.
std::optional<std::string> TakeNetworks(const std::vector<std::string> &words,
                                        std::vector<std::string> &networks, std::vector<std::string> &rest) {
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string &word = words[i];
    if (word == "--") {
      // The "--" itself is copied along with all that follows it, so a --network after it is not
      // taken as an option here.
      rest.insert(rest.end(), words.begin() + static_cast<std::ptrdiff_t>(i), words.end());
      break;
    }
    if (word == "--network") {
      if (i + 1 >= words.size()) return std::string("--network needs a value");
      // The next word is taken as the value whatever it looks like, even if it starts with dashes;
      // ParseNetwork refuses it later.
      networks.push_back(words[++i]);
    } else if (word.rfind("--network=", 0) == 0) {
      networks.push_back(word.substr(10));
    } else {
      rest.push_back(word);
    }
  }
  return std::nullopt;
}

// Puts one network into one of the plan's two lists: vDirectAddresses when it has no room between
// its ends, vNamedNetworks otherwise. NamesNetworks() looks at both.
std::optional<std::string> AddNetwork(const std::string &text, uint64_t maxAddresses, DiscoverPlan &plan) {
  uint32_t address = 0;
  uint32_t mask = 0;
  if (!ParseNetwork(text, address, mask)) return "--network needs ADDRESS/MASK, e.g. 10.1.2.0/24: " + text;
  const uint32_t network = address & mask;
  const uint32_t broadcast = address | ~mask;
  // The difference is 0 for a /32 and 1 for a /31; a /30 already gives 3 and is swept.
  if (broadcast - network < 2) {
    // A /32 is the one address, a /31 its two (point-to-point links use
    // both): there is no network or broadcast address to leave out.
    for (uint64_t host = network; host <= broadcast; ++host) {
      const std::string dotted = DottedIPv4(static_cast<uint32_t>(host));
      if (std::find(plan.vDirectAddresses.begin(), plan.vDirectAddresses.end(), dotted) ==
          plan.vDirectAddresses.end())
        plan.vDirectAddresses.push_back(dotted);
    }
    plan.strDirectMask = DottedIPv4(mask);
    return std::nullopt;
  }
  plan.vNamedNetworks.push_back(
      {DottedIPv4(address), DottedIPv4(mask), SweepAddressesPerPass(address, mask, maxAddresses)});
  return std::nullopt;
}

// Flags are only switched on, so order and repeats in the list don't matter, and the plan must
// come in with them off.
std::optional<std::string> ParseTypes(const std::string &types, DiscoverPlan &plan) {
  size_t start = 0;
  // With <= an empty last item is still looked at: "sweep," leaves start at 6, the text's length,
  // and the empty type is refused as unknown. An empty list fails the same way.
  while (start <= types.size()) {
    // The min turns npos, for the last item, into the end of the text; start then becomes size + 1
    // and the loop ends.
    const size_t comma = std::min(types.find(',', start), types.size());
    const std::string type = types.substr(start, comma - start);
    if (type == "sweep") {
      plan.bSweep = true;
    } else if (type == "broadcast") {
      plan.bBroadcast = true;
    } else if (type == "usb") {
      plan.bUsb = true;
    } else if (type == "dnssd") {
      plan.bDnssd = true;
    } else {
      return "unknown discovery type '" + type + "' (sweep, broadcast, usb or dnssd)";
    }
    start = comma + 1;
  }
  return std::nullopt;
}

std::optional<std::string> ParsePdl(const std::string &pdl, DiscoverPlan &plan) {
  if (pdl == "any") {
    plan.ePdl = PrintingDevice::PDL_ANY;
  } else if (pdl == "postscript") {
    plan.ePdl = PrintingDevice::PDL_POSTSCRIPT;
  } else if (pdl == "pcl") {
    plan.ePdl = PrintingDevice::PDL_PCL;
  } else if (pdl == "pclxl") {
    plan.ePdl = PrintingDevice::PDL_PCL_XL;
  } else {
    return std::string("--pdl is any, postscript, pcl or pclxl");
  }
  return std::nullopt;
}

}  // namespace

uint64_t SweepAddressesPerPass(uint32_t address, uint32_t mask, uint64_t maxAddresses) {
  const uint64_t network = address & mask;
  const uint64_t broadcast = address | ~mask;
  if (broadcast <= network || broadcast - network < 2) return 0;
  const uint64_t first = network + 1;
  const uint64_t last = broadcast - 1;
  // Multiples of 256 in (first, last] are skipped.
  const uint64_t skipped = (last >> 8) - (first >> 8);
  return std::min(last - first + 1 - skipped, maxAddresses);
}

// Naming networks drops only the sweep and the broadcast. With the default types the list is then
// empty, and DiscoverRun::Finished doesn't wait for a completion in that case.
std::vector<PrintingDevice::DiscoveryTypes> DiscoverPlan::LocalTypes() const {
  std::vector<PrintingDevice::DiscoveryTypes> types;
  if (bSweep && !NamesNetworks()) types.push_back(PrintingDevice::DISCOVERY_NETWORK_SWEEP);
  if (bBroadcast && !NamesNetworks()) types.push_back(PrintingDevice::DISCOVERY_SNMP_BROADCAST);
  if (bUsb) types.push_back(PrintingDevice::DISCOVERY_USB);
  if (bDnssd) types.push_back(PrintingDevice::DISCOVERY_DNSSD);
  return types;
}

// Stops at the first error, by which time plan may be partly filled, so it is usable only when
// nullopt comes back.
std::optional<std::string> BuildDiscoverPlan(const GlobalOptions &options,
                                             const std::vector<std::string> &words, DiscoverPlan &plan) {
  std::vector<std::string> networks;
  std::vector<std::string> rest;
  if (std::optional<std::string> error = TakeNetworks(words, networks, rest)) return error;
  const Arguments args(rest, {"--types", "--walkup", "--community", "--pdl", "--timeout"},
                       {"--json", "--extend"});
  if (!args.Ok()) return args.Error();
  if (!args.Positional().empty()) return "unexpected argument " + args.Positional().front();
  plan.bJson = options.bJson || args.Has("--json");
  plan.bVerbose = options.bVerbose;
  plan.bExtend = args.Has("--extend");
  // DNS-SD joins the default methods when the Avahi daemon is there to ask.
  const char *defaultTypes =
      networks.empty() && DeviceDiscovery::IsDnssdAvailable() ? "sweep,broadcast,dnssd" : "sweep,broadcast";
  if (std::optional<std::string> error = ParseTypes(args.ValueOr("--types", defaultTypes), plan))
    return error;
  const uint64_t maxAddresses = SweepMaxAddresses();
  plan.nSweepMaxAddresses = maxAddresses;
  for (const std::string &text : networks) {
    if (std::optional<std::string> error = AddNetwork(text, maxAddresses, plan)) return error;
  }
  // Named networks are swept even if --types left the sweep out. LocalTypes() still keeps the
  // host's own networks out of it.
  if (!plan.vNamedNetworks.empty()) plan.bSweep = true;
  if (const auto walkup = args.Value("--walkup")) {
    if (!ParseNumber(*walkup, 1, 86400, plan.nWalkupSeconds))
      return std::string("--walkup needs a number of seconds");
  }
  // Set before the option is read, so it holds whenever --timeout is absent.
  plan.nTimeoutSeconds = kDefaultDiscoverTimeoutSeconds;
  if (const auto timeout = args.Value("--timeout")) {
    if (!ParseNumber(*timeout, 1, 86400 * 7, plan.nTimeoutSeconds))
      return std::string("--timeout needs a number of seconds");
    // DiscoverReport::Finish reads this to choose the exit code after a timeout.
    plan.bTimeoutGiven = true;
  }
  plan.strCommunity = args.ValueOr("--community", "");
  return ParsePdl(args.ValueOr("--pdl", "any"), plan);
}

}  // namespace v2coms_tool
