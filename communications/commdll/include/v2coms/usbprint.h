// USBPrint: writes a whole file straight to a USB printer's port, past the
// print spooler, after finding the printer interface (the first one, or
// the first of a given product ID).
#pragma once

#include <v2coms/export.h>
#include <v2coms/usbutilities.h>
#include <v2util/cvstring.h>

// One thread at a time per object.
class V2COMS_API USBPrint : public USBUtilities {
 public:
  // How long a write waits while the printer takes no data before it
  // gives up (a printer that is off line or out of paper).
  static constexpr int kStallMilliseconds = 60000;

  USBPrint();
  ~USBPrint() override;

  // Finds a present USB printer interface. With a blank product ID the
  // first one wins; otherwise the first whose hardware ID contains
  // "&pid_<productId>" ignoring case (productId as given: "0005"). The
  // path of every interface looked at is kept in the interface name, so
  // after a failed search it holds the last one. False when none matches
  // or the system has no USB enumeration.
  bool ConnectToPort(CVString productId);

  // Connects to the present printer interface whose path is devicePath
  // (as USBDiscovery::ListPrinterInterfaces reports it), so that one of
  // two printers of the same model can be chosen. False when no present
  // interface has that path.
  bool ConnectToInterface(CVString devicePath);

  // The interface path of the last ConnectToPort or ConnectToInterface.
  CVString GetInterfaceName() const;

  // Reads the whole file (at most ByteBuffer's ceiling, 1 GiB) and writes
  // its bytes unchanged to the port of the connected interface. Returns
  // the number of bytes written: the file's size, or 0 when the file
  // cannot be read, the port does not open (no interface connected, the
  // interface has no printer driver, the device is gone) or the write
  // fails part-way.
  int WriteFile(CVString fileName);

 private:
  CVString m_strInterfaceName;
};
