// TCPMonPort: the printer ports of the host and the address behind a
// standard TCP/IP port. On this system a port is a print queue; a queue
// whose device URI is socket://, lpd://, ipp://, ipps://, http:// or
// https:// with a host is a standard TCP/IP port (monitor "TCPMON.DLL"),
// and its host is the port's address.
#pragma once

#include <v2util/cvstring.h>
#include <v2util/export.h>

#include <vector>

// One printer port, as the spooler's port list (level 2) describes it.
struct V2UTIL_API PRINTER_PORT_INFO {
  CVString m_strPortName;     // the queue's name
  CVString m_strMonitorName;  // "TCPMON.DLL" for a TCP/IP port, else "LOCALMON.DLL"
  CVString m_strDescription;  // the device URI
};

// Monitor names of the port list.
inline constexpr char16_t kTcpMonitorName[] = u"TCPMON.DLL";
inline constexpr char16_t kLocalMonitorName[] = u"LOCALMON.DLL";

// An object is used by one thread at a time; the listing may be called on
// any thread.
class V2UTIL_API TCPMonPort {
 public:
  TCPMonPort() = default;

  // Replaces ports with the host's printer ports in the print system's
  // order. False when the print system cannot be asked (ports is then
  // empty); true with an empty list when it has no queue. Blocks for at
  // most a few seconds (the print system's connection and exchange are
  // bounded).
  static bool EnumPorts(std::vector<PRINTER_PORT_INFO> &ports);
  // What a user is told when EnumPorts fails: which print system did not
  // answer, and what decides where it is.
  static CVString PrintSystemUnavailableText();

  // The address of a device URI when it names a TCP/IP port (host without
  // user information, port or IPv6 brackets), blank otherwise.
  static CVString AddressOfDeviceUri(const CVString &deviceUri);

  // Opens the port called portName: true when such a queue exists and is a
  // TCP/IP port; GetPortAddress then gives its address. After a failure
  // the address is blank.
  bool OpenPort(const CVString &portName);
  // The address of the open port; blank when none is open.
  CVString GetPortAddress() const { return m_strAddress; }

 private:
  CVString m_strPortName;
  CVString m_strAddress;
};
