// Choosing the adapters from the system's address entries, the same on
// every backend.
#include <platform/adapters.h>

#include <platform/resolver.h>

#include <algorithm>

namespace platform {

namespace {

// "eth0:1" (an address label) belongs to the interface "eth0".
std::string InterfaceOf(const std::string &name) {
  return name.substr(0, name.find(':'));
}

}  // namespace

std::vector<IPv4Adapter> SelectIPv4Adapters(const std::vector<InterfaceAddressEntry> &entries) {
  std::vector<InterfaceAddressEntry> usable;
  for (const auto &entry : entries) {
    if (entry.up && !entry.loopback) usable.push_back(entry);
  }
  std::stable_sort(
      usable.begin(), usable.end(),
      [](const InterfaceAddressEntry &a, const InterfaceAddressEntry &b) { return a.index < b.index; });
  std::vector<IPv4Adapter> adapters;
  for (const auto &entry : usable) {
    const std::string interfaceName = InterfaceOf(entry.name);
    const bool seen = std::any_of(adapters.begin(), adapters.end(), [&](const IPv4Adapter &adapter) {
      return adapter.index == entry.index && adapter.name == interfaceName;
    });
    if (seen) continue;
    adapters.push_back({interfaceName, entry.index, IPv4ToText(entry.address), IPv4ToText(entry.mask)});
  }
  return adapters;
}

}  // namespace platform
