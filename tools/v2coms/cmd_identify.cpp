// The identify verb: PrintingDevice::GetIdentification of one address, then
// the printer, duplex, colour and language queries, as a key/value block or
// as JSON.
#include "address_text.h"
#include "arguments.h"
#include "commands.h"
#include "device_json.h"
#include "identify_cause.h"
#include "output_json.h"

#include <v2coms/ipaddress.h>
#include <v2coms/printingdevice.h>
#include <v2util/cvstring.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace v2coms_tool {

extern const char kIdentifyUsage[] =
    "identify ADDRESS [--community C] [--ping] [--fresh] [--json]   identify a printer over SNMP (or its "
    "HTTP attribute service)\n"
    "     and ask it for printer-ness, duplex, colour and PostScript/PCL/PCL XL; exit 1 when it cannot be "
    "identified";

int IdentifyCommand(const GlobalOptions &options, const std::vector<std::string> &words);

namespace {

const Verb &IdentifyVerb() {
  static const Verb verb = {"identify", IdentifyCommand, kIdentifyUsage};
  return verb;
}

// The defaults are the cautious answers: no for each capability and unknown for colour.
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
    // Without the cast a signed char of 0x80 or more would be negative, count as below 0x20, and
    // turn accented letters into '?'. With it, only bytes such as escape (0x1B) are replaced, one
    // for one.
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

// Why identification failed, in words.
std::string FailureCause(const std::string &address, const std::string &community, bool ping) {
  if (ping) {
    const CIPAddress::PingReport report = CIPAddress::GetLastPingReport();
    if (report.eOutcome != CIPAddress::PingOutcome::Reachable &&
        report.eOutcome != CIPAddress::PingOutcome::AccessDenied) {
      return address + ": does not answer ICMP echo (2 attempts of 150 ms)";
    }
  }
  return address + ": identification failed: " + IdentificationFailureCause(address, community);
}

void PrintText(const PrintingDevice &device, const Findings &found) {
  const struct {
    const char *label;
    // A std::string rather than a pointer, because Printable returns temporaries that would be
    // gone before the loop prints them.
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
  // Twelve columns fit the longest labels, which have 11 letters.
  for (const auto &row : rows) std::printf("%-12s %s\n", row.label, row.value.c_str());
}

void PrintJson(const PrintingDevice &device, const Findings &found) {
  using K = DeviceKey;
  JsonWriter json;
  json.BeginObject();
  WriteDeviceFields(json, DeviceFields(device, {K::Address, K::SysObjectId, K::SystemName, K::Model,
                                                K::Location, K::Contact, K::SubnetMask}));
  json.Key("isPrinter")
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
  const Arguments args(words, {"--community", "-c"}, {"--ping", "--fresh"});
  if (!args.Ok()) return UsageError(IdentifyVerb(), args.Error());
  if (args.Positional().size() != 1 || args.Positional().front().empty()) {
    return UsageError(IdentifyVerb(), "one ADDRESS is needed");
  }
  const std::string addressText = args.Positional().front();
  if (const std::optional<std::string> problem = AddressProblem(addressText)) return Fail(*problem);
  const CVString address = CVString::FromAnsi(addressText);
  const std::string communityText = args.ValueOr("--community", args.ValueOr("-c", ""));
  const CVString community = CVString::FromAnsi(communityText);
  const bool ping = args.Has("--ping");
  // --fresh: the device is asked whatever the failure memory says; a new
  // failure is remembered again, a success leaves it forgotten.
  if (args.Has("--fresh") && !ForgetIdentificationFailure(addressText)) {
    return Fail(addressText + ": cannot clear the identification failure memory (the registry store)");
  }

  PrintingDevice device;
  if (!device.GetIdentification(address, ping, true, true, community)) {
    return Fail(FailureCause(addressText, communityText, ping));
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
