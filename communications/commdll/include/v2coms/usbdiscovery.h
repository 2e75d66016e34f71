// USBDiscovery: the printers attached over USB, each as a PrintingDevice
// with its vendor and product ID and the model from its IEEE 1284 device
// ID; the USB method of the discovery engine. Also the listing of every
// present USB printer interface behind the program's "usb list".
#pragma once

#include <v2coms/export.h>
#include <v2coms/printingdevice.h>
#include <v2coms/usbutilities.h>
#include <v2util/cvstring.h>

#include <vector>

// One present USB printer interface as ListPrinterInterfaces reports it.
struct USB_PRINTER_INTERFACE {
  CVString m_strDevicePath;    // the interface path that USBPrint connects to
  CVString m_strHardwareId;    // "USB\VID_04B8&PID_0005&REV_0100"
  CVString m_strVendorId;      // four lower-case hexadecimal digits
  CVString m_strProductId;     // four lower-case hexadecimal digits
  CVString m_strManufacturer;  // the device's strings; blank when it has none
  CVString m_strProduct;
  CVString m_strSerial;
  CVString m_strDeviceNode;  // the port it opens to; blank when no printer driver serves it
  CVString m_strDeviceId;    // the IEEE 1284 device ID; blank when the port does not open or answer
  CVString m_strModel;       // the model DiscoverDevices reports (when m_bReported)
  bool m_bReported = false;  // whether DiscoverDevices reports this interface
};

class V2COMS_API USBDiscovery : public USBUtilities {
 public:
  USBDiscovery();
  ~USBDiscovery() override;

  // Appends one record per present USB printer interface whose path
  // carries a vendor ID ("vid_" in lower case), whose port opens and whose
  // device ID has a model part ("MDL:" or "MODEL:"; the first such part
  // must split at ':' into exactly two). Records: DISCOVERY_USB, vendor
  // and product ID (four characters each), model; no address. Always
  // returns false: the result is what was appended. Runs on the caller's
  // thread; reports nothing through the error store.
  bool DiscoverDevices(std::vector<PrintingDevice> &devices);

  // Replaces entries with every present USB printer interface, in
  // enumeration order, including those DiscoverDevices leaves out. False
  // when the system has no USB enumeration or the list cannot be read.
  bool ListPrinterInterfaces(std::vector<USB_PRINTER_INTERFACE> &entries);

 protected:
  // The steps of DiscoverDevices on one interface. Vendor and product ID:
  // the four characters after the first "vid_" and "pid_" of the path
  // (case-sensitive; fewer when the path ends sooner; blank when absent).
  // False when the path has no "vid_".
  static bool ReadIdsFromDevicePath(const CVString &devicePath, PrintingDevice &device);
  // The model of a device ID: the first ';'-separated part containing
  // "MDL:" or "MODEL:", split at ':', when that gives exactly two parts.
  // False when there is no such part or it splits otherwise.
  static bool ReadModelFromDeviceId(const CVString &deviceId, CVString &model);
};
