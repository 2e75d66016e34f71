// Sweeps of a network the caller names.
#include <v2coms/devicediscovery.h>

#include "devicediscovery_internal.h"

void DeviceDiscovery::ExtendSearchToNetwork(CVString mask, CVString address) {
  _NetworkAttributes network;
  network.m_strIPAddress = address;
  network.m_strSubnetMask = mask;
  // One sweep thread per sweep entry of the configured methods, all
  // started under one hold of the lock (so they share one completion).
  // The texts are checked by the sweep, which skips a network it cannot
  // form.
  OwnedCriticalResource lock(m_Lock, __FILE__, __LINE__);
  for (const PrintingDevice::DiscoveryTypes type : m_DiscoveryTypes) {
    if (type == PrintingDevice::DISCOVERY_NETWORK_SWEEP) StartThread(ThreadKind::Sweep, {network});
  }
}
