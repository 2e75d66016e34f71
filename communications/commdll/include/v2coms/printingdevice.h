// PrintingDevice: the record of one printer as the library knows it (address,
// names, model, SNMP and USB identity, colour support), with the operations
// that fill it from the device: identification over SNMP or over the
// device's HTTP attribute service, and the SNMP capability queries.
#pragma once

#include <v2coms/export.h>
#include <v2util/cvstring.h>

#include <cstdint>

// Registry keys of the two identification caches, under HKEY_CURRENT_USER,
// or HKEY_LOCAL_MACHINE inside the print spooler; the value name is the
// device address text.
// Presence of a value: the device answered the HTTP attribute service, so
// it is asked there first (4-byte REG_BINARY 1; the content is never read).
inline constexpr const char16_t *kVbdsSupportedRegistryKey = u"Software\\Vimor\\utility\\VBDS_Supported";
// REG_DWORD, seconds since 1970 (low 32 bits) of the last failed
// identification: the device is not asked again for kFailedDetectionHoldSeconds.
inline constexpr const char16_t *kLastFailedIdentificationRegistryKey =
    u"Software\\Vimor\\utility\\LastFailedGetIdentification";

class PrintingDeviceTestAccess;

// A plain value: copies copy every field; each thread works on its own
// copy. No operation throws; every failure is a false result. The queries
// set no error code of their own; the SNMP layer's code of their last
// exchange is left in the calling thread's error store.
class V2COMS_API PrintingDevice {
 public:
  // How a record was found; also the list of methods of a discovery run.
  // Unnamed values (1, 2, 5, 7) start nothing; 2 is filtered as a network
  // record, 1, 5 and 7 never match a model filter.
  enum DiscoveryTypes : int32_t {
    DISCOVERY_USB = 0,
    DISCOVERY_SNMP_BROADCAST = 3,
    DISCOVERY_NETWORK_SWEEP = 4,
    DISCOVERY_WALKUP = 6,
    DISCOVERY_UNKNOWN = 8,
    DISCOVERY_DNSSD = 9,  // announced over multicast DNS (DNS-SD), seen through the Avahi daemon
  };

  // Page description languages: the one a discovery run requires and the
  // argument of SupportsPDL. 3 and 4 are unnamed (SupportsPDL is false for
  // them); PDL_ANY disables the language check of a discovery run.
  enum PDLs : int32_t {
    PDL_POSTSCRIPT = 0,  // prtInterpreterLangFamily langPS (6)
    PDL_PCL = 1,         // langPCL (3)
    PDL_PCL_XL = 2,      // langPCLXL (47), or langPCL (3)
    PDL_ANY = 5,
  };

  // m_eColorSupport.
  enum ColorSupport : int32_t {
    COLOR_CAPABLE = 0,
    COLOR_MONOCHROME = 1,
    COLOR_UNKNOWN = 2,
  };

  // A failure entry holds the device back for this long: an entry exactly
  // this old still holds; one second more and it expires.
  static constexpr int64_t kFailedDetectionHoldSeconds = 600;

  // The clock of the failure cache (seconds since 1970). Null restores the
  // system clock. Process-wide; meant for tests; set before identification
  // starts (not synchronised with running identifications).
  using TimeSource = int64_t (*)();
  static void SetTimeSource(TimeSource source);

  // All strings blank, DISCOVERY_UNKNOWN, COLOR_UNKNOWN, flags false.
  PrintingDevice();
  PrintingDevice(const PrintingDevice &other);
  PrintingDevice &operator=(const PrintingDevice &other);
  ~PrintingDevice();

  // True exactly when m_strIPAddress and m_strSystemName both compare equal.
  bool operator==(const PrintingDevice &other) const;

  // Stores address in m_strIPAddress, then identifies the device as the
  // overload below does.
  bool GetIdentification(CVString address, bool ping, bool getSubnetMask, bool tryVbds, CVString community);
  // Identifies the device at m_strIPAddress: false at once for a blank
  // address; with ping, false when two ICMP echoes of 150 ms get no answer;
  // false without asking when identification failed less than (or exactly)
  // kFailedDetectionHoldSeconds ago. A device known to answer the HTTP
  // attribute service is asked there first; then SNMP (sysObjectID, then
  // sysName, hrDeviceDescr.1, sysLocation and sysContact in one request;
  // true when the model is not blank); then, with tryVbds and when the
  // service was not asked yet, the HTTP attribute service (HTTPS and HTTP,
  // at most 10 s each; an answer must be a well-formed attribute document
  // naming sys-obj-id, printer-name or printer-make-and-model). When
  // nothing worked, the failure is remembered for the address. community:
  // blank keeps the SNMP layer's default. With getSubnetMask the mask is
  // read from the vendor's table (even when the four-variable request
  // failed). Overwrites only the fields it obtains. Blocks for the SNMP
  // and HTTP time-outs; thread-safe across records.
  bool GetIdentification(bool ping, bool getSubnetMask, bool tryVbds, CVString community);

  // The device answers inside the Printer MIB (1.3.6.1.2.1.43).
  bool IsPrinter(CVString community);
  // A printer device of hrDeviceTable has a duplex media path
  // (prtMediaPathType longEdgeBindingDuplex or shortEdgeBindingDuplex).
  bool CanDuplex(CVString community);
  // A marker colorant is Yellow, Magenta or Cyan (ignoring case): sets
  // m_eColorSupport to COLOR_CAPABLE and returns true; otherwise, also
  // when the device does not answer, COLOR_MONOCHROME and false.
  bool SupportsColorPrinting(CVString community);
  // An interpreter of a printer device of hrDeviceTable reports the
  // language family (see PDLs); false for 3, 4 and PDL_ANY.
  bool SupportsPDL(PDLs language, CVString community);

  // m_strSysObjectID is not blank and lies under the vendor's enterprise
  // prefix (1.3.6.1.4.1. and the setting vendor.enterprise_number).
  bool IsVimorDevice() const;
  // text contains the vendor's enterprise prefix anywhere; false when the
  // setting is missing or not a number.
  static bool IsVimorDevice(const CVString &sysObjectId);

  // True without change when m_strDNSName is set and resolves; otherwise
  // fills m_strDNSName from a reverse look-up of m_strIPAddress and returns
  // whether that found a name.
  bool ConvertHostNameToDNS();

  // Whether the current user holds a valid cloud sign-in (at least 10
  // minutes left) for the printer. printerHandle names a print queue: the
  // GetHandle() of a live PrinterHandle (v2util/productdata.h) made from
  // the queue's name; null and InvalidPrinterHandle() give false without
  // touching the registry. Reads the blob stored as "CloudUserTokenData"
  // under HKEY_CURRENT_USER\Software\Vimor\Walkup\Preferences.
  static bool IsCloudAuthenticated(const void *printerHandle);

  CVString m_strReserved0;
  CVString m_strIPAddress;
  CVString m_strDNSName;
  CVString m_strSubnetMask;
  CVString m_strReserved4;
  CVString m_strSystemName;
  CVString m_strReserved6;
  CVString m_strModel;
  CVString m_strLocation;
  CVString m_strContact;
  CVString m_strReserved10;
  CVString m_strReserved11;
  CVString m_strReserved12;
  CVString m_strSysObjectID;
  CVString m_strUsbVendorID;
  CVString m_strUsbProductID;
  CVString m_strModelText;
  bool m_bReserved1;
  bool m_bReserved2;
  DiscoveryTypes m_eDiscoveryType;
  ColorSupport m_eColorSupport;
  // Filled by the DNS-SD method only (blank on every other record): the
  // announced service's URL, from _ipps, else _ipp, else _pdl-datastream
  // (ipps://host.local:631/ipp/print, socket://host.local:9100), and the
  // page description languages of its TXT record as announced (MIME types
  // separated by commas, e.g. "application/pdf,image/pwg-raster").
  CVString m_strUri;
  CVString m_strLanguages;

 private:
  friend class PrintingDeviceTestAccess;

  bool GetBasicInfoViaSNMP(bool getSubnetMask, CVString community);
  bool GetBasicInfoViaVBDS();
  bool IsBasicDetectionPreferenceVBDS();
  void SetBasicDetectionPreference(bool preferVbds);
  bool HasFailedDetectionRecently(CVString address);
  void SetFailedDetection(CVString address);
};

static_assert(sizeof(PrintingDevice::DiscoveryTypes) == 4);
static_assert(sizeof(PrintingDevice::PDLs) == 4);
static_assert(sizeof(PrintingDevice::ColorSupport) == 4);
