// Networks learnt from the host's standard TCP/IP printer ports: each
// port's printer is asked for its subnet mask and every network found is
// swept.
#include <v2coms/devicediscovery.h>

#include "devicediscovery_internal.h"

#include <v2coms/ipaddress.h>
#include <v2util/tcpmonport.h>

#include <unordered_set>

bool DeviceDiscovery::ExtendSearchAutomatically() {
  // The port list (the spooler's level-2 list): no list or an empty one
  // leaves nothing to learn from.
  std::vector<PRINTER_PORT_INFO> ports;
  if (!TCPMonPort::EnumPorts(ports) || ports.empty()) return false;

  CVString community;
  {
    OwnedCriticalResource lock(m_Lock, __FILE__, __LINE__);
    community = m_strCommunity;
  }

  std::vector<_NetworkAttributes> networks;
  std::unordered_set<std::u16string> broadcasts;
  for (const PRINTER_PORT_INFO &port : ports) {
    if (IsStopSet()) break;
    if (port.m_strMonitorName.IsEmpty() || port.m_strMonitorName.CompareNoCase(kTcpMonitorName) != 0)
      continue;
    // A port that cannot be opened gives a blank address, whose
    // identification fails at once: the port is skipped.
    TCPMonPort tcpPort;
    tcpPort.OpenPort(port.m_strPortName);
    PrintingDevice device;
    device.m_strIPAddress = tcpPort.GetPortAddress();
    // Ping first (a printer that is off costs two short echoes instead of
    // SNMP time-outs), the mask with the identification, no HTTP.
    if (!device.GetIdentification(true, true, false, community)) continue;
    if (device.m_strSubnetMask.IsBlank()) continue;
    const CVString broadcast =
        CIPAddress::CreateBroadcastOrMulticast(device.m_strIPAddress, device.m_strSubnetMask);
    // Networks are unique by their broadcast address: two printers on one
    // subnet give one sweep.
    if (!broadcasts.insert(broadcast.Str()).second) continue;
    _NetworkAttributes network;
    network.m_strIPAddress = device.m_strIPAddress;
    network.m_strSubnetMask = device.m_strSubnetMask;
    networks.push_back(std::move(network));
  }
  if (networks.empty()) return false;

  // One sweep thread per sweep entry, all started under one hold of the
  // lock so they share one completion.
  OwnedCriticalResource lock(m_Lock, __FILE__, __LINE__);
  for (const PrintingDevice::DiscoveryTypes type : m_DiscoveryTypes) {
    if (type == PrintingDevice::DISCOVERY_NETWORK_SWEEP) StartThread(ThreadKind::Sweep, networks);
  }
  return true;
}
