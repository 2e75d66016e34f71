// A network printer's listing entry and IEEE 1284 device ID, from the
// library's identification (model, sysName, sysLocation) and its
// SupportsPDL queries; a USB printer's from the USB interface list.
#pragma once

#include "listing_text.h"

#include <v2coms/printingdevice.h>
#include <v2coms/usbdiscovery.h>

#include <string>

namespace cups_backend {

// The languages SupportsPDL finds on the printer of record.
CommandSets QueryCommandSets(PrintingDevice &record, const std::string &community);

// The listing entry of an identified network printer (its languages are
// asked here).
ListedPrinter NetworkPrinterEntry(PrintingDevice &record, const std::string &community);

// Identifies the printer at address and builds its device ID; empty when
// it does not answer.
std::string NetworkDeviceId(const std::string &address, const std::string &community);

// The listing entry of a USB printer interface (named by its serial
// number; the device ID is the printer's own).
ListedPrinter UsbPrinterEntry(const USB_PRINTER_INTERFACE &printer);

// The present USB printer interface whose serial number is serial.
bool FindUsbPrinter(const std::string &serial, USB_PRINTER_INTERFACE &found);

}  // namespace cups_backend
