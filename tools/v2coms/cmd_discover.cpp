// The discover verb: runs the library's discovery engine (network sweep,
// SNMP broadcast, USB, named networks, the walk-up listener) and shows the
// printers it reports: a progress line while it runs and a table at the
// end, or one JSON object per device and a closing summary line.
#include "arguments.h"
#include "commands.h"
#include "output_json.h"

#include <v2coms/devicediscovery.h>
#include <v2util/cvstring.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace v2coms_tool {

extern const char kDiscoverUsage[] =
    "discover [--types sweep,broadcast,usb,dnssd] [--network ADDRESS/MASK]... [--extend] [--walkup SECONDS]\n"
    "         [--community COMMUNITY] [--pdl any|postscript|pcl|pclxl] [--timeout SECONDS] [--json]\n"
    "         (default: sweep and broadcast over the host's networks; with --network only the named\n"
    "         networks are swept; MASK is dotted or a prefix length; --extend also sweeps the networks\n"
    "         of the printers behind the host's TCP/IP printer queues)";

int DiscoverCommand(const GlobalOptions &options, const std::vector<std::string> &words);

namespace {

using Clock = std::chrono::steady_clock;

// The run gives up (and shuts the engine down) after this long unless
// --timeout says otherwise.
constexpr int kDefaultTimeoutSeconds = 3600;

const Verb &DiscoverVerb() {
  static const Verb verb = {"discover", DiscoverCommand, kDiscoverUsage};
  return verb;
}

// What the command line asked for.
struct Plan {
  bool bSweep = false;
  bool bBroadcast = false;
  bool bUsb = false;
  bool bDnssd = false;
  std::vector<std::pair<std::string, std::string>> vNetworks;  // address, dotted mask
  bool bExtend = false;                                        // sweep the networks of the port printers
  int nWalkupSeconds = 0;
  int nTimeoutSeconds = kDefaultTimeoutSeconds;
  std::string strCommunity;
  PrintingDevice::PDLs ePdl = PrintingDevice::PDL_ANY;
  bool bJson = false;
};

bool ParseOctets(const std::string &text, uint32_t &value) {
  uint32_t result = 0;
  size_t i = 0;
  for (int part = 0; part < 4; ++part) {
    if (part > 0) {
      if (i >= text.size() || text[i] != '.') return false;
      ++i;
    }
    size_t digits = 0;
    uint32_t octet = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9' && digits < 3) {
      octet = octet * 10 + static_cast<uint32_t>(text[i] - '0');
      ++i;
      ++digits;
    }
    if (digits == 0 || octet > 255) return false;
    result = (result << 8) | octet;
  }
  if (i != text.size()) return false;
  value = result;
  return true;
}

bool ParseNumber(const std::string &text, int low, int high, int &value) {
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

std::string Dotted(uint32_t value) {
  return std::to_string(value >> 24) + "." + std::to_string((value >> 16) & 0xFF) + "." +
         std::to_string((value >> 8) & 0xFF) + "." + std::to_string(value & 0xFF);
}

// "ADDRESS/MASK" with a dotted mask or a prefix length.
bool ParseNetwork(const std::string &text, std::pair<std::string, std::string> &network) {
  const size_t slash = text.find('/');
  if (slash == std::string::npos) return false;
  const std::string address = text.substr(0, slash);
  const std::string mask = text.substr(slash + 1);
  uint32_t value = 0;
  if (!ParseOctets(address, value)) return false;
  int bits = 0;
  if (ParseNumber(mask, 0, 32, bits)) {
    const uint32_t maskValue = bits == 0 ? 0 : 0xFFFFFFFFu << (32 - bits);
    network = {address, Dotted(maskValue)};
    return true;
  }
  if (!ParseOctets(mask, value)) return false;
  network = {address, mask};
  return true;
}

// --network may be given several times; the argument parser keeps one
// value per option, so those are taken out first.
std::vector<std::string> TakeNetworks(const std::vector<std::string> &words, std::vector<std::string> &rest) {
  std::vector<std::string> networks;
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string &word = words[i];
    if (word == "--") {
      rest.insert(rest.end(), words.begin() + static_cast<std::ptrdiff_t>(i), words.end());
      break;
    }
    if (word == "--network" && i + 1 < words.size()) {
      networks.push_back(words[++i]);
    } else if (word.rfind("--network=", 0) == 0) {
      networks.push_back(word.substr(10));
    } else {
      rest.push_back(word);
    }
  }
  return networks;
}

std::optional<std::string> BuildPlan(const GlobalOptions &options, const std::vector<std::string> &words,
                                     Plan &plan) {
  std::vector<std::string> rest;
  const std::vector<std::string> networks = TakeNetworks(words, rest);
  const Arguments args(rest, {"--types", "--walkup", "--community", "--pdl", "--timeout"},
                       {"--json", "--extend"});
  if (!args.Ok()) return args.Error();
  if (!args.Positional().empty()) return "unexpected argument " + args.Positional().front();
  plan.bJson = options.bJson || args.Has("--json");
  plan.bExtend = args.Has("--extend");

  // DNS-SD joins the default methods when the Avahi daemon is there to ask.
  const std::string types = args.ValueOr("--types", networks.empty() && DeviceDiscovery::IsDnssdAvailable()
                                                        ? "sweep,broadcast,dnssd"
                                                        : "sweep,broadcast");
  size_t start = 0;
  while (start <= types.size()) {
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
  for (const std::string &text : networks) {
    std::pair<std::string, std::string> network;
    if (!ParseNetwork(text, network)) return "--network needs ADDRESS/MASK, e.g. 10.1.2.0/24: " + text;
    plan.vNetworks.push_back(network);
  }
  if (!plan.vNetworks.empty()) plan.bSweep = true;
  if (const auto walkup = args.Value("--walkup")) {
    if (!ParseNumber(*walkup, 1, 86400, plan.nWalkupSeconds)) return "--walkup needs a number of seconds";
  }
  if (const auto timeout = args.Value("--timeout")) {
    if (!ParseNumber(*timeout, 1, 86400 * 7, plan.nTimeoutSeconds))
      return "--timeout needs a number of seconds";
  }
  plan.strCommunity = args.ValueOr("--community", "");
  const std::string pdl = args.ValueOr("--pdl", "any");
  if (pdl == "any") {
    plan.ePdl = PrintingDevice::PDL_ANY;
  } else if (pdl == "postscript") {
    plan.ePdl = PrintingDevice::PDL_POSTSCRIPT;
  } else if (pdl == "pcl") {
    plan.ePdl = PrintingDevice::PDL_PCL;
  } else if (pdl == "pclxl") {
    plan.ePdl = PrintingDevice::PDL_PCL_XL;
  } else {
    return "--pdl is any, postscript, pcl or pclxl";
  }
  return std::nullopt;
}

const char *TypeName(PrintingDevice::DiscoveryTypes type) {
  switch (type) {
    case PrintingDevice::DISCOVERY_USB:
      return "usb";
    case PrintingDevice::DISCOVERY_SNMP_BROADCAST:
      return "broadcast";
    case PrintingDevice::DISCOVERY_NETWORK_SWEEP:
      return "sweep";
    case PrintingDevice::DISCOVERY_WALKUP:
      return "walkup";
    case PrintingDevice::DISCOVERY_DNSSD:
      return "dnssd";
    default:
      return "unknown";
  }
}

// One callback, as the main thread takes it from the queue.
struct Event {
  DeviceDiscovery::DiscoveryCallbackType eType;
  PrintingDevice device;
};

// The callback's side: the engine calls it on its worker threads (one at
// a time); the main thread waits on it.
class Inbox {
 public:
  static void Callback(DeviceDiscovery::DiscoveryCallbackType type, PrintingDevice *device, void *context) {
    auto &self = *static_cast<Inbox *>(context);
    {
      std::lock_guard<std::mutex> lock(self.m_mutex);
      if (type == DeviceDiscovery::CALLBACK_DISCOVERY_COMPLETE) {
        ++self.m_nCompletions;
      } else if (device != nullptr) {
        if (type == DeviceDiscovery::CALLBACK_WALKUP_REQUEST) self.m_bWalkupRequest = true;
        self.m_qEvents.push_back({type, *device});
      }
    }
    DeviceDiscovery::ReleaseObject(device);
    self.m_changed.notify_all();
  }

  // Waits up to timeout for something new; returns the events taken.
  std::deque<Event> Take(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait_for(lock, timeout,
                       [&] { return !m_qEvents.empty() || m_nCompletions != m_nCompletionsSeen; });
    m_nCompletionsSeen = m_nCompletions;
    std::deque<Event> out;
    out.swap(m_qEvents);
    return out;
  }
  int Completions() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_nCompletions;
  }
  bool WalkupRequest() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_bWalkupRequest;
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::deque<Event> m_qEvents;
  int m_nCompletions = 0;
  int m_nCompletionsSeen = 0;
  bool m_bWalkupRequest = false;
};

void PrintJsonDevice(const Event &event) {
  const PrintingDevice &d = event.device;
  JsonWriter json;
  json.BeginObject()
      .Key("address")
      .String(Utf8(d.m_strIPAddress))
      .Key("dnsName")
      .String(Utf8(d.m_strDNSName))
      .Key("subnetMask")
      .String(Utf8(d.m_strSubnetMask))
      .Key("systemName")
      .String(Utf8(d.m_strSystemName))
      .Key("model")
      .String(Utf8(d.m_strModel))
      .Key("location")
      .String(Utf8(d.m_strLocation))
      .Key("contact")
      .String(Utf8(d.m_strContact))
      .Key("sysObjectID")
      .String(Utf8(d.m_strSysObjectID))
      .Key("usbVendorID")
      .String(Utf8(d.m_strUsbVendorID))
      .Key("usbProductID")
      .String(Utf8(d.m_strUsbProductID))
      .Key("discoveryType")
      .String(TypeName(d.m_eDiscoveryType))
      .Key("uri")
      .String(Utf8(d.m_strUri))
      .Key("callback")
      .String(event.eType == DeviceDiscovery::CALLBACK_WALKUP_REQUEST ? "walkup" : "found")
      .EndObject();
  std::printf("%s\n", json.Text().c_str());
  std::fflush(stdout);
}

// Cuts a cell to width characters (bytes; device texts are mostly ASCII).
std::string Cell(const std::string &text, size_t width) {
  if (text.size() <= width) return text + std::string(width - text.size(), ' ');
  return text.substr(0, width - 1) + "~";
}

void PrintTable(const std::vector<Event> &events) {
  if (events.empty()) {
    std::printf("No printers found.\n");
    return;
  }
  std::printf("%s %s %s %s %s\n", Cell("ADDRESS", 15).c_str(), Cell("NAME", 22).c_str(),
              Cell("MODEL", 30).c_str(), Cell("LOCATION", 22).c_str(), "FOUND BY");
  for (const Event &event : events) {
    const PrintingDevice &d = event.device;
    std::string how = TypeName(d.m_eDiscoveryType);
    if (event.eType == DeviceDiscovery::CALLBACK_WALKUP_REQUEST) how += " (install request)";
    std::printf("%s %s %s %s %s\n", Cell(Utf8(d.m_strIPAddress), 15).c_str(),
                Cell(Utf8(d.m_strSystemName), 22).c_str(), Cell(Utf8(d.m_strModel), 30).c_str(),
                Cell(Utf8(d.m_strLocation), 22).c_str(), how.c_str());
  }
}

void PrintProgress(const DeviceDiscovery::Progress &progress, double seconds, bool final) {
  std::fprintf(stderr, "\rdiscover: %u network%s, %llu address%s probed, %u device%s found, %.1f s%s",
               progress.nNetworks, progress.nNetworks == 1 ? "" : "s",
               static_cast<unsigned long long>(progress.nAddressesProbed),
               progress.nAddressesProbed == 1 ? "" : "es", progress.nDevicesReported,
               progress.nDevicesReported == 1 ? "" : "s", seconds, final ? "\n" : "   ");
  std::fflush(stderr);
}

std::vector<PrintingDevice::DiscoveryTypes> LocalTypes(const Plan &plan) {
  std::vector<PrintingDevice::DiscoveryTypes> types;
  // With named networks the host's own are left alone.
  if (plan.bSweep && plan.vNetworks.empty()) types.push_back(PrintingDevice::DISCOVERY_NETWORK_SWEEP);
  if (plan.bBroadcast && plan.vNetworks.empty()) types.push_back(PrintingDevice::DISCOVERY_SNMP_BROADCAST);
  if (plan.bUsb) types.push_back(PrintingDevice::DISCOVERY_USB);
  if (plan.bDnssd) types.push_back(PrintingDevice::DISCOVERY_DNSSD);
  return types;
}

}  // namespace

int DiscoverCommand(const GlobalOptions &options, const std::vector<std::string> &words) {
  Plan plan;
  if (const std::optional<std::string> error = BuildPlan(options, words, plan)) {
    return UsageError(DiscoverVerb(), *error);
  }

  Inbox inbox;
  DeviceDiscovery engine;
  const CVString community = CVString::FromAnsi(plan.strCommunity);
  const Clock::time_point start = Clock::now();
  const std::vector<PrintingDevice::DiscoveryTypes> localTypes = LocalTypes(plan);

  // The named networks first: each ExtendSearchToNetwork starts one sweep
  // per sweep entry of the configuration, so the configuration holds one.
  if (!plan.vNetworks.empty()) {
    engine.Initialize(&inbox, Inbox::Callback, {PrintingDevice::DISCOVERY_NETWORK_SWEEP}, ModelsToDiscover(),
                      community, plan.ePdl);
    for (const auto &[address, mask] : plan.vNetworks) {
      engine.ExtendSearchToNetwork(CVString::FromAnsi(mask), CVString::FromAnsi(address));
    }
  }
  // The printer ports' networks: identifying each port's printer blocks
  // here (seconds per port); one sweep per network learnt.
  if (plan.bExtend) {
    engine.Initialize(&inbox, Inbox::Callback, {PrintingDevice::DISCOVERY_NETWORK_SWEEP}, ModelsToDiscover(),
                      community, plan.ePdl);
    if (!engine.ExtendSearchAutomatically()) {
      std::fprintf(stderr,
                   "discover: no network learnt from the printer ports (no TCP/IP queue, or no printer "
                   "behind one gave its subnet mask)\n");
    }
  }
  engine.Initialize(&inbox, Inbox::Callback, localTypes, ModelsToDiscover(), community, plan.ePdl);
  if (plan.nWalkupSeconds > 0) engine.StartListeningForWalkup();
  engine.DiscoverLocalDevices();

  std::vector<Event> devices;
  bool listenerStopped = plan.nWalkupSeconds == 0;
  bool timedOut = false;
  Clock::time_point lastProgress;
  const Clock::time_point deadline = start + std::chrono::seconds(plan.nTimeoutSeconds);
  for (;;) {
    // With a progress line or a walk-up listener to stop, the loop wakes
    // every 100 ms; with --json alone only events need it (a callback
    // wakes it at once), so it sleeps up to a second at a time, and polls
    // briefly once the completion has come, while the last thread ends.
    std::chrono::milliseconds wait(100);
    if (plan.bJson && plan.nWalkupSeconds == 0) {
      wait = std::chrono::milliseconds(inbox.Completions() > 0 ? 5 : 1000);
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      wait = std::clamp(left, std::chrono::milliseconds(0), wait);
    }
    for (Event &event : inbox.Take(wait)) {
      if (plan.bJson) PrintJsonDevice(event);
      devices.push_back(std::move(event));
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const DeviceDiscovery::Progress progress = engine.GetProgress();
    // The listener counts as running until it has been stopped or has
    // reported an install request (after which it ends by itself).
    const bool listenerRunning = !listenerStopped && !inbox.WalkupRequest();
    const uint32_t discoveryRunning =
        progress.nThreadsRunning - (listenerRunning && progress.nThreadsRunning > 0 ? 1 : 0);
    if (!plan.bJson && Clock::now() - lastProgress >= std::chrono::milliseconds(250)) {
      PrintProgress(progress, seconds, false);
      lastProgress = Clock::now();
    }
    if (seconds >= plan.nTimeoutSeconds) {
      timedOut = true;
      break;
    }
    // Stopping the listener silences the whole engine, so it waits for
    // the discovery methods to finish and for its own time to pass.
    if (!listenerStopped && discoveryRunning == 0 && seconds >= plan.nWalkupSeconds) {
      engine.StopListeningForWalkup();
      listenerStopped = true;
    }
    if (progress.nThreadsRunning == 0 &&
        (inbox.Completions() > 0 || plan.nWalkupSeconds > 0 || localTypes.empty())) {
      break;
    }
  }
  engine.ShutDown();
  for (Event &event : inbox.Take(std::chrono::milliseconds(0))) {
    if (plan.bJson) PrintJsonDevice(event);
    devices.push_back(std::move(event));
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (plan.bJson) {
    std::printf("{\"complete\":%s,\"devices\":%zu,\"seconds\":%.3f}\n", timedOut ? "false" : "true",
                devices.size(), seconds);
  } else {
    PrintProgress(engine.GetProgress(), seconds, true);
    std::sort(devices.begin(), devices.end(), [](const Event &a, const Event &b) {
      return a.device.m_strIPAddress.Str() < b.device.m_strIPAddress.Str();
    });
    PrintTable(devices);
    if (timedOut) std::fprintf(stderr, "discover: stopped after %d s (--timeout)\n", plan.nTimeoutSeconds);
  }
  std::fflush(stdout);
  return timedOut ? kExitFailure : kExitOk;
}

}  // namespace v2coms_tool
