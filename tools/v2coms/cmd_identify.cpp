// The identify verb: PrintingDevice::GetIdentification of one address, then
// the printer, duplex, colour and language queries, as a key/value block or
// as JSON.
#include "arguments.h"
#include "commands.h"
#include "output_json.h"

#include <v2coms/ipaddress.h>
#include <v2coms/printingdevice.h>
#include <v2util/cvstring.h>
#include <v2util/drivercontext.h>
#include <v2util/registrykey.h>

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

namespace v2coms_tool {

extern const char kIdentifyUsage[] =
    "identify ADDRESS [--community C] [--ping] [--json]   identify a printer over SNMP (or its HTTP "
    "attribute service)\n"
    "     and ask it for printer-ness, duplex, colour and PostScript/PCL/PCL XL; exit 1 when it cannot be "
    "identified";

int IdentifyCommand(const GlobalOptions &options, const std::vector<std::string> &words);

namespace {

const Verb &IdentifyVerb() {
  static const Verb verb = {"identify", IdentifyCommand, kIdentifyUsage};
  return verb;
}

struct Findings {
  bool bPrinter = false;
  bool bDuplex = false;
  PrintingDevice::ColorSupport eColor = PrintingDevice::COLOR_UNKNOWN;
  bool bPostScript = false;
  bool bPcl = false;
  bool bPclXl = false;
};

// Device texts go to a terminal: control characters (an escape sequence a
// device put in its name) are shown as '?'.
std::string Printable(const CVString &text) {
  std::string out = Utf8(text);
  for (char &ch : out) {
    const auto byte = static_cast<unsigned char>(ch);
    if (byte < 0x20 || byte == 0x7F) ch = '?';
  }
  return out;
}

const char *ColorKey(PrintingDevice::ColorSupport color) {
  switch (color) {
    case PrintingDevice::COLOR_CAPABLE:
      return "capable";
    case PrintingDevice::COLOR_MONOCHROME:
      return "monochrome";
    case PrintingDevice::COLOR_UNKNOWN:
      return "unknown";
  }
  return "unknown";
}

const char *YesNo(bool value) {
  return value ? "yes" : "no";
}

// The failure entry of address in the identification cache, or -1.
int64_t FailureEntry(const CVString &address) {
  try {
    RegistryKey key;
    const HKEY root = DriverLoadedContext::IsSpoolerContext() ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
    if (!key.OpenRegistryKey(root, CVString(kLastFailedIdentificationRegistryKey), KEY_READ)) return -1;
    if (!key.HasValue(address)) return -1;
    return static_cast<uint32_t>(key.GetLongValue(address, 0));
  } catch (const std::exception &) {
    return -1;
  }
}

// Why identification failed, in words.
std::string FailureCause(const std::string &address, bool ping, int64_t entryBefore, int64_t entryAfter) {
  if (ping) {
    const CIPAddress::PingReport report = CIPAddress::GetLastPingReport();
    if (report.eOutcome != CIPAddress::PingOutcome::Reachable &&
        report.eOutcome != CIPAddress::PingOutcome::AccessDenied) {
      return address + ": does not answer ICMP echo (2 attempts of 150 ms)";
    }
  }
  if (entryBefore >= 0 && entryBefore == entryAfter) {
    return address + ": identification failed less than " +
           std::to_string(PrintingDevice::kFailedDetectionHoldSeconds) +
           " seconds ago; the device is not asked again until then";
  }
  return address +
         ": identification failed: no answer over SNMP (sysObjectID, then system name, model, location "
         "and contact) nor from the HTTP attribute service";
}

void PrintText(const PrintingDevice &device, const Findings &found) {
  const struct {
    const char *label;
    std::string value;
  } rows[] = {
      {"Address", Printable(device.m_strIPAddress)},
      {"sysObjectID", Printable(device.m_strSysObjectID)},
      {"System name", Printable(device.m_strSystemName)},
      {"Model", Printable(device.m_strModel)},
      {"Location", Printable(device.m_strLocation)},
      {"Contact", Printable(device.m_strContact)},
      {"Subnet mask", Printable(device.m_strSubnetMask)},
      {"Printer", YesNo(found.bPrinter)},
      {"Duplex", YesNo(found.bDuplex)},
      {"Colour", ColorKey(found.eColor)},
      {"PostScript", YesNo(found.bPostScript)},
      {"PCL", YesNo(found.bPcl)},
      {"PCL XL", YesNo(found.bPclXl)},
  };
  for (const auto &row : rows) std::printf("%-12s %s\n", row.label, row.value.c_str());
}

void PrintJson(const PrintingDevice &device, const Findings &found) {
  JsonWriter json;
  json.BeginObject()
      .Key("address")
      .String(Utf8(device.m_strIPAddress))
      .Key("sysObjectID")
      .String(Utf8(device.m_strSysObjectID))
      .Key("systemName")
      .String(Utf8(device.m_strSystemName))
      .Key("model")
      .String(Utf8(device.m_strModel))
      .Key("location")
      .String(Utf8(device.m_strLocation))
      .Key("contact")
      .String(Utf8(device.m_strContact))
      .Key("subnetMask")
      .String(Utf8(device.m_strSubnetMask))
      .Key("isPrinter")
      .Bool(found.bPrinter)
      .Key("duplex")
      .Bool(found.bDuplex)
      .Key("color")
      .String(ColorKey(found.eColor))
      .Key("postscript")
      .Bool(found.bPostScript)
      .Key("pcl")
      .Bool(found.bPcl)
      .Key("pclxl")
      .Bool(found.bPclXl)
      .EndObject();
  std::printf("%s\n", json.Text().c_str());
}

}  // namespace

int IdentifyCommand(const GlobalOptions &options, const std::vector<std::string> &words) {
  const Arguments args(words, {"--community", "-c"}, {"--ping"});
  if (!args.Ok()) return UsageError(IdentifyVerb(), args.Error());
  if (args.Positional().size() != 1 || args.Positional().front().empty()) {
    return UsageError(IdentifyVerb(), "one ADDRESS is needed");
  }
  const std::string addressText = args.Positional().front();
  const CVString address = CVString::FromAnsi(addressText);
  const CVString community = CVString::FromAnsi(args.ValueOr("--community", args.ValueOr("-c", "")));
  const bool ping = args.Has("--ping");

  PrintingDevice device;
  const int64_t entryBefore = FailureEntry(address);
  if (!device.GetIdentification(address, ping, true, true, community)) {
    return Fail(FailureCause(addressText, ping, entryBefore, FailureEntry(address)));
  }

  Findings found;
  found.bPrinter = device.IsPrinter(community);
  found.bDuplex = device.CanDuplex(community);
  device.SupportsColorPrinting(community);
  found.eColor = device.m_eColorSupport;
  found.bPostScript = device.SupportsPDL(PrintingDevice::PDL_POSTSCRIPT, community);
  found.bPcl = device.SupportsPDL(PrintingDevice::PDL_PCL, community);
  found.bPclXl = device.SupportsPDL(PrintingDevice::PDL_PCL_XL, community);

  if (options.bJson) {
    PrintJson(device, found);
  } else {
    PrintText(device, found);
  }
  return kExitOk;
}

}  // namespace v2coms_tool
