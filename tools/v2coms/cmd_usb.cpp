// The usb verb: list the USB printer interfaces, write a file straight to
// a USB printer, and exchange a status request over a printer's USB status
// channel.
#include "arguments.h"
#include "commands.h"
#include "device_json.h"
#include "output_json.h"

#include <v2coms/usbdiscovery.h>
#include <v2coms/usbprint.h>
#include <v2coms/usbstatus.h>
#include <v2util/simplefile.h>

#include <cstdio>
#include <string>
#include <vector>

namespace v2coms_tool {

// Offers three actions on USB printers: listing the interfaces, sending a file's bytes to one, and
// exchanging a status request. UsbCommand parses the words once, checks that each option suits the
// action, and hands the same Arguments to the action's function. That function counts the
// positional words, opens its own library object, and reports through Fail or UsageError, whose
// return value becomes the verb's exit code. The action word stays at position 0, so the operands
// start at position 1.
extern const char kUsbUsage[] =
    "usb list [--json]                            the USB printer interfaces: path, IDs, port, device ID, "
    "model\n"
    "usb print FILE [--product-id PID]            write FILE's bytes unchanged to the first USB printer\n"
    "                                             (or the first whose product ID is PID, e.g. 0005)\n"
    "usb status PORT REQUEST [-o FILE]            send <soap-env>REQUEST</soap-env> on the printer's status\n"
    "                                             channel and print the response (or write it to FILE);\n"
    "                                             PORT: lp0, /dev/usb/lp0, usb://MAKE/MODEL?serial=SERIAL,\n"
    "                                             or an interface path from 'usb list'";

int UsbCommand(const GlobalOptions &options, const std::vector<std::string> &words);

namespace {

// The first response buffer; a larger response is asked for again once,
// with the size the first answer named.
constexpr int kFirstResponseChars = 65536;

// Gives UsageError the name and usage text to print; the static local is built on first use, so
// the returned reference stays valid.
const Verb &UsbVerb() {
  static const Verb verb = {"usb", UsbCommand, kUsbUsage};
  return verb;
}

// Joins the library's text for a status code with the number itself, so a message can be matched
// to the USBSTATUS constants.
std::string Describe(int code) {
  return Utf8(USBStatusErrorText(code)) + " (" + std::to_string(code) + ")";
}

int ListCommand(const GlobalOptions &options, const Arguments &args) {
  if (args.Positional().size() != 1) return UsageError(UsbVerb(), "usb list takes no arguments");
  USBDiscovery discovery;
  std::vector<USB_PRINTER_INTERFACE> entries;
  // A machine without a USB bus (no bus/usb/devices under the sysfs root)
  // has no USB printers: an empty list. A bus whose listing cannot be
  // read is a failure.
  if (discovery.IsSetupApiLoaded() && !discovery.ListPrinterInterfaces(entries)) {
    return Fail("cannot read the USB devices (bus/usb/devices under the sysfs root is unreadable)");
  }
  if (options.bJson) {
    JsonWriter json;
    json.BeginArray();
    for (const USB_PRINTER_INTERFACE &entry : entries) {
      json.BeginObject();
      WriteDeviceFields(json, DeviceFields(entry));
      json.EndObject();
    }
    json.EndArray();
    std::printf("%s\n", json.Text().c_str());
    return kExitOk;
  }
  if (entries.empty()) {
    std::printf("no USB printer interfaces\n");
    return kExitOk;
  }
  std::printf("%-9s %-14s %-24s %-16s %s\n", "VID:PID", "PORT", "MODEL", "SERIAL", "INTERFACE");
  for (const USB_PRINTER_INTERFACE &entry : entries) {
    const std::string ids = Utf8(entry.m_strVendorId) + ":" + Utf8(entry.m_strProductId);
    const std::string node = entry.m_strDeviceNode.IsEmpty() ? "-" : Utf8(entry.m_strDeviceNode);
    const std::string model = entry.m_bReported ? Utf8(entry.m_strModel) : "-";
    const std::string serial = entry.m_strSerial.IsEmpty() ? "-" : Utf8(entry.m_strSerial);
    std::printf("%-9s %-14s %-24s %-16s %s\n", ids.c_str(), node.c_str(), model.c_str(), serial.c_str(),
                Utf8(entry.m_strDevicePath).c_str());
  }
  return kExitOk;
}

// Checks the file, then connects, then writes: WriteFile works on the port that ConnectToPort
// chose, so this order must stay.
int PrintCommand(const GlobalOptions &options, const Arguments &args) {
  if (args.Positional().size() != 2) return UsageError(UsbVerb(), "usb print needs one FILE");
  const std::string file = args.Positional()[1];
  // Without the option the ID is empty, which also selects the wording of the connection error
  // below.
  const std::string productId = args.ValueOr("--product-id", "");
  // Tested before any printer is looked for, so a mistyped file name is reported as such even when
  // no printer is attached.
  if (!SimpleFile::DoesFileExist(CVString::FromAnsi(file))) return Fail(file + ": no such file");
  USBPrint print;
  if (!print.ConnectToPort(CVString::FromAnsi(productId))) {
    return Fail(productId.empty() ? std::string("no USB printer interface is present")
                                  : "no USB printer interface has the product ID " + productId);
  }
  // Read once the connection stands, because both the failure and the success message name the
  // interface.
  const std::string interface = Utf8(print.GetInterfaceName());
  const int written = print.WriteFile(CVString::FromAnsi(file));
  // Zero counts as failure too, so an empty file ends with kExitFailure and not with a report of 0
  // bytes.
  if (written <= 0) {
    return Fail("nothing was written to " + interface +
                " (the file is empty or unreadable, the port has no printer driver or did not open, or the "
                "write failed)");
  }
  if (options.bJson) {
    JsonWriter json;
    json.BeginObject().Key("interface").String(interface).Key("bytes").Number(written).EndObject();
    std::printf("%s\n", json.Text().c_str());
  } else {
    std::printf("wrote %d bytes to %s\n", written, interface.c_str());
  }
  return kExitOk;
}

// Finds the status channel from the port first, then takes one of two routes: straight to a file
// with -o, or through a UTF-16 buffer that is converted to UTF-8 for printing. The same status
// object must serve both steps, since the request calls do not name the port again.
int StatusCommand(const GlobalOptions &options, const Arguments &args) {
  if (args.Positional().size() != 3) return UsageError(UsbVerb(), "usb status needs PORT and REQUEST");
  const std::string port = args.Positional()[1];
  const CVString request = CVString::FromAnsi(args.Positional()[2]);
  const std::optional<std::string> outputFile = args.Value("-o");

  USBStatus status;
  const int found = status.FindStatusEndPointFromPrinterPort(CVString::FromAnsi(port));
  if (found != USBSTATUS_OK) return Fail(port + ": " + Describe(found));

  if (outputFile) {
    const int result = status.RequestXMLToFile(request, CVString::FromAnsi(*outputFile));
    if (result != USBSTATUS_OK) return Fail(port + ": " + Describe(result));
    // In text mode a successful write to the file prints nothing; JSON mode confirms it with the
    // port and file name.
    if (options.bJson) {
      JsonWriter json;
      json.BeginObject().Key("port").String(port).Key("file").String(*outputFile).EndObject();
      std::printf("%s\n", json.Text().c_str());
    }
    return kExitOk;
  }

  std::vector<char16_t> response(kFirstResponseChars);
  // Passed by pointer, as it goes in as the buffer's size in characters and may come back as the
  // size needed.
  int capacity = kFirstResponseChars;
  int result = status.RequestXML(request, response.data(), &capacity);
  // Retries just when the reported size exceeds the first buffer, since the same size would fail
  // again. If the answer names 70000, the buffer grows from 65536 to 70000 characters and the
  // request is made a second time. A second refusal is not retried and ends in the failure below.
  if (result == USBSTATUS_ERR_TOO_LARGE && capacity > kFirstResponseChars) {
    response.assign(static_cast<size_t>(capacity), 0);
    result = status.RequestXML(request, response.data(), &capacity);
  }
  if (result != USBSTATUS_OK) return Fail(port + ": " + Describe(result));
  // The text is taken up to its terminating zero, not up to capacity.
  const std::string text = Utf8(CVString(response.data()));
  if (options.bJson) {
    JsonWriter json;
    json.BeginObject().Key("port").String(port).Key("response").String(text).EndObject();
    std::printf("%s\n", json.Text().c_str());
  } else {
    std::printf("%s\n", text.c_str());
  }
  return kExitOk;
}

}  // namespace

// Tests the options against the action before dispatching, so an option given with the wrong
// action is a usage error and is not silently ignored. A new action with options needs its own
// test here.
int UsbCommand(const GlobalOptions &options, const std::vector<std::string> &words) {
  const Arguments args(words, {"--product-id", "-o"}, {});
  if (!args.Ok()) return UsageError(UsbVerb(), args.Error());
  if (args.Positional().empty()) return UsageError(UsbVerb(), "list, print or status is needed");
  // Refers into args, which outlives every use of it in this function.
  const std::string &action = args.Positional().front();
  if (args.Has("--product-id") && action != "print")
    return UsageError(UsbVerb(), "--product-id is for usb print");
  if (args.Has("-o") && action != "status") return UsageError(UsbVerb(), "-o is for usb status");
  if (action == "list") return ListCommand(options, args);
  if (action == "print") return PrintCommand(options, args);
  if (action == "status") return StatusCommand(options, args);
  return UsageError(UsbVerb(), "unknown action " + action);
}

}  // namespace v2coms_tool
