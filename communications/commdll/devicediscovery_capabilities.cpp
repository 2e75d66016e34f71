// PrintingDevice capabilities from the Printer MIB (RFC 3805) and the
// host-resources device table: printer-ness, duplex, colour and page
// description languages.
#include <v2coms/printingdevice.h>

#include "devicediscovery_printingdevice_internal.h"

#include <vector>

using devicediscovery::MakeRecord;
using devicediscovery::MakeTransaction;

namespace {

// prtMediaPathType values of a duplex path.
constexpr int32_t kLongEdgeBindingDuplex = 3;
constexpr int32_t kShortEdgeBindingDuplex = 4;
// prtInterpreterLangFamily values.
constexpr int32_t kLangPcl = 3;
constexpr int32_t kLangPostScript = 6;
constexpr int32_t kLangPclXl = 47;

bool EndsWith(const CVString &text, const char16_t *suffix) {
  const CVString tail(suffix);
  return text.GetLength() >= tail.GetLength() && text.Right(tail.GetLength()) == tail;
}

// The hrDeviceIndex of every printer entry (hrDevicePrinter, value ending
// in .5) of hrDeviceTable, in walk order. Entries whose index is not a
// number are passed over.
std::vector<int32_t> PrinterDeviceIndexes(CSNMPTransaction &transaction, const CVString &device) {
  std::vector<int32_t> indexes;
  devicediscovery::WalkColumn(
      transaction, device, devicediscovery::kOidHrDeviceType, [&](const SimpleOID &entry) {
        if (EndsWith(CVString(entry.value), u".5")) {
          if (std::optional<int32_t> index = devicediscovery::LastIndexOf(CVString(entry.oid))) {
            indexes.push_back(*index);
          }
        }
        return true;
      });
  return indexes;
}

// Walks the entries of column for printer device index (the OIDs that
// begin with "column.index."): true as soon as accept takes an entry's
// number.
template <typename Accept>
bool AnyDeviceEntry(CSNMPTransaction &transaction, const CVString &device, const char16_t *column,
                    int32_t index, Accept accept) {
  const CVString start = CVString::Formatted(u"%s.%d", column, index);
  const CVString prefix = start + u".";
  bool found = false;
  devicediscovery::Walk(
      transaction, device, start, [&](const CVString &oid) { return oid.Find(prefix) == 0; },
      [&](const SimpleOID &entry) {
        found = accept(entry.intValue);
        return !found;
      });
  return found;
}

// Whether the interpreter language family counts for language.
bool LanguageMatches(PrintingDevice::PDLs language, int32_t family) {
  switch (language) {
    case PrintingDevice::PDL_POSTSCRIPT:
      return family == kLangPostScript;
    case PrintingDevice::PDL_PCL:
      return family == kLangPcl;
    case PrintingDevice::PDL_PCL_XL:
      // Any PCL interpreter takes PCL XL jobs here too.
      return family == kLangPclXl || family == kLangPcl;
    case PrintingDevice::PDL_ANY:
      return false;
  }
  return false;
}

}  // namespace

bool PrintingDevice::IsPrinter(CVString community) {
  std::unique_ptr<CSNMPTransaction> transaction = MakeTransaction(community);
  SimpleOID record = MakeRecord(devicediscovery::kOidPrinterMib);
  if (transaction->ExecuteGetNextOID(m_strIPAddress, nullptr, &record) == 0) return false;
  return CVString(record.oid).Find(devicediscovery::kOidPrinterMib) >= 0;
}

bool PrintingDevice::CanDuplex(CVString community) {
  std::unique_ptr<CSNMPTransaction> transaction = MakeTransaction(community);
  for (int32_t index : PrinterDeviceIndexes(*transaction, m_strIPAddress)) {
    if (AnyDeviceEntry(
            *transaction, m_strIPAddress, devicediscovery::kOidPrtMediaPathType, index,
            [](int32_t type) { return type == kLongEdgeBindingDuplex || type == kShortEdgeBindingDuplex; })) {
      return true;
    }
  }
  return false;
}

bool PrintingDevice::SupportsColorPrinting(CVString community) {
  std::unique_ptr<CSNMPTransaction> transaction = MakeTransaction(community);
  bool colour = false;
  // Colorant names come in any letter case ("cyan", "CYAN"); the record's
  // text ends at the value's first zero byte, which some devices send.
  devicediscovery::WalkColumn(
      *transaction, m_strIPAddress, devicediscovery::kOidPrtMarkerColorantValue, [&](const SimpleOID &entry) {
        const CVString name(entry.value);
        colour = name.CompareNoCase(u"Yellow") == 0 || name.CompareNoCase(u"Magenta") == 0 ||
                 name.CompareNoCase(u"Cyan") == 0;
        return !colour;
      });
  m_eColorSupport = colour ? COLOR_CAPABLE : COLOR_MONOCHROME;
  return colour;
}

bool PrintingDevice::SupportsPDL(PDLs language, CVString community) {
  // Values without a language never match: no need to ask the device.
  if (language != PDL_POSTSCRIPT && language != PDL_PCL && language != PDL_PCL_XL) return false;
  std::unique_ptr<CSNMPTransaction> transaction = MakeTransaction(community);
  for (int32_t index : PrinterDeviceIndexes(*transaction, m_strIPAddress)) {
    if (AnyDeviceEntry(*transaction, m_strIPAddress, devicediscovery::kOidPrtInterpreterLangFamily, index,
                       [language](int32_t family) { return LanguageMatches(language, family); })) {
      return true;
    }
  }
  return false;
}
