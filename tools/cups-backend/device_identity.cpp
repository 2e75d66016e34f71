// Listing entries and device IDs of network and USB printers.
#include "device_identity.h"

#include "device_uri.h"

#include <vector>

namespace cups_backend {

namespace {

std::string Utf8(const CVString &text) {
  return v2util::Narrow(text.Str());
}

}  // namespace

CommandSets QueryCommandSets(PrintingDevice &record, const std::string &community) {
  const CVString text = CVString::FromAnsi(community);
  CommandSets commands;
  commands.bPostScript = record.SupportsPDL(PrintingDevice::PDL_POSTSCRIPT, text);
  commands.bPcl = record.SupportsPDL(PrintingDevice::PDL_PCL, text);
  commands.bPclXl = record.SupportsPDL(PrintingDevice::PDL_PCL_XL, text);
  return commands;
}

ListedPrinter NetworkPrinterEntry(PrintingDevice &record, const std::string &community) {
  ListedPrinter entry;
  const std::string address = Utf8(record.m_strIPAddress);
  entry.strUri = "v2coms://" + (address.find(':') != std::string::npos ? "[" + address + "]" : address);
  entry.strModel = Utf8(record.m_strModel);
  entry.strName = Utf8(record.m_strSystemName);
  entry.strLocation = Utf8(record.m_strLocation);
  entry.strDeviceId = BuildDeviceId(entry.strModel, QueryCommandSets(record, community));
  return entry;
}

std::string NetworkDeviceId(const std::string &address, const std::string &community) {
  PrintingDevice record;
  // Without an identification there is no model to build from, so the language queries are not
  // tried.
  if (!record.GetIdentification(CVString::FromAnsi(address), false, false, false,
                                CVString::FromAnsi(community)))
    return std::string();
  return BuildDeviceId(Utf8(record.m_strModel), QueryCommandSets(record, community));
}

ListedPrinter UsbPrinterEntry(const USB_PRINTER_INTERFACE &printer) {
  ListedPrinter entry;
  entry.bDirect = true;
  // Encoding lets a serial number with a slash stay one path segment: AB/12 becomes
  // v2coms:/usb/AB%2F12. ParseDeviceUri decodes it to the text FindUsbPrinter compares. A blank
  // serial number would give a URI the parser refuses, so callers pass only printers that have
  // one.
  entry.strUri = "v2coms:/usb/" + PercentEncode(Utf8(printer.m_strSerial));
  entry.strModel = Utf8(printer.m_strModel.IsBlank() ? printer.m_strProduct : printer.m_strModel);
  entry.strDeviceId = Utf8(printer.m_strDeviceId);
  return entry;
}

bool FindUsbPrinter(const std::string &serial, USB_PRINTER_INTERFACE &found) {
  USBDiscovery discovery;
  std::vector<USB_PRINTER_INTERFACE> printers;
  // A failed listing gives the same result as an absent printer, and found is left untouched in
  // both cases.
  if (!discovery.ListPrinterInterfaces(printers)) return false;
  for (const USB_PRINTER_INTERFACE &printer : printers) {
    // The match is exact, case included, and the first interface that fits is taken.
    if (!printer.m_strSerial.IsBlank() && Utf8(printer.m_strSerial) == serial) {
      found = printer;
      return true;
    }
  }
  return false;
}

}  // namespace cups_backend
