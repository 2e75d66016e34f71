// The discovery engine's hidden state, for the tests that count its
// threads, read its master list or the networks of its sweeps.
#pragma once

#include "communications/commdll/devicediscovery_internal.h"

#include <v2coms/devicediscovery.h>

#include <string>
#include <vector>

class DiscoveryEngineAccess {
 public:
  static size_t ThreadCount(DeviceDiscovery &engine) {
    OwnedCriticalResource lock(engine.m_Lock, __FILE__, __LINE__);
    return engine.m_Threads.size();
  }
  // The addresses of the devices found so far, in the master list's order.
  static std::vector<std::string> KnownAddresses(DeviceDiscovery &engine) {
    OwnedCriticalResource lock(engine.m_Lock, __FILE__, __LINE__);
    std::vector<std::string> out;
    for (const PrintingDevice &device : engine.m_DiscoveredDevices)
      out.push_back(device.m_strIPAddress.GetAsMultiByte());
    return out;
  }
  // The networks of every sweep thread the engine started.
  static std::vector<std::vector<std::string>> SweepNetworks(DeviceDiscovery &engine) {
    OwnedCriticalResource lock(engine.m_Lock, __FILE__, __LINE__);
    std::vector<std::vector<std::string>> out;
    for (const auto &record : engine.m_Threads) {
      if (record->m_eKind != DeviceDiscovery::ThreadKind::Sweep) continue;
      std::vector<std::string> networks;
      for (const _NetworkAttributes &n : record->m_Networks) {
        networks.push_back(n.m_strIPAddress.GetAsMultiByte() + "/" + n.m_strSubnetMask.GetAsMultiByte());
      }
      out.push_back(networks);
    }
    return out;
  }
};
