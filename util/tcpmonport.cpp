// TCPMonPort over the print system's queue list (platform::ListPrinterQueues).
#include <v2util/tcpmonport.h>

#include <platform/printer_ports.h>

// Presents the print system's queues as printer ports and finds the network host behind a queue.
// Listing and opening each fetch the queues afresh; opening also keeps the port name and address
// in the object.
CVString TCPMonPort::PrintSystemUnavailableText() {
  return CVString::FromAnsi(platform::PrintSystemUnavailableText());
}

bool TCPMonPort::EnumPorts(std::vector<PRINTER_PORT_INFO> &ports) {
  ports.clear();
  std::vector<platform::PrinterQueue> queues;
  // The list was cleared first, so a failure leaves it empty.
  if (!platform::ListPrinterQueues(queues)) return false;
  ports.reserve(queues.size());
  for (const platform::PrinterQueue &queue : queues) {
    PRINTER_PORT_INFO port;
    port.m_strPortName = CVString::FromAnsi(queue.strName);
    port.m_strDescription = CVString::FromAnsi(queue.strDeviceUri);
    // A device URI without a network host makes the port a local one.
    port.m_strMonitorName =
        platform::NetworkPortHost(queue.strDeviceUri).empty() ? kLocalMonitorName : kTcpMonitorName;
    ports.push_back(std::move(port));
  }
  return true;
}

CVString TCPMonPort::AddressOfDeviceUri(const CVString &deviceUri) {
  return CVString::FromAnsi(platform::NetworkPortHost(deviceUri.GetAsMultiByte()));
}

// The name is kept even on failure, but the address stays empty. A queue that matches without
// having a network host also gives false.
bool TCPMonPort::OpenPort(const CVString &portName) {
  m_strPortName = portName;
  m_strAddress.Empty();
  std::vector<platform::PrinterQueue> queues;
  if (portName.IsEmpty() || !platform::ListPrinterQueues(queues)) return false;
  const std::string name = portName.GetAsMultiByte();
  for (const platform::PrinterQueue &queue : queues) {
    if (queue.strName != name) continue;
    m_strAddress = CVString::FromAnsi(platform::NetworkPortHost(queue.strDeviceUri));
    return !m_strAddress.IsEmpty();
  }
  return false;
}
