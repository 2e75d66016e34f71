// NetworkInterfaces: the cached list of the host's IPv4 networks, their
// location names and the internet reachability check.
#include <v2coms/hostinterface.h>

#include <v2coms/ipaddress.h>

#include <platform/adapters.h>
#include <platform/resolver.h>
#include <platform/settings.h>
#include <platform/socket.h>

#include <cstring>
#include <string>

std::vector<_NetworkAttributes> NetworkInterfaces::m_Networks;
CriticalResource NetworkInterfaces::m_CriticalResource(u"NetworkInterfaces");

namespace {

// What an adapter without a usable address or mask shows.
constexpr char kUnspecified[] = "0.0.0.0";

}  // namespace

NetworkInterfaces::NetworkInterfaces() = default;
NetworkInterfaces::NetworkInterfaces(const NetworkInterfaces &) = default;
NetworkInterfaces &NetworkInterfaces::operator=(const NetworkInterfaces &) = default;
NetworkInterfaces::~NetworkInterfaces() = default;

std::vector<_NetworkAttributes> NetworkInterfaces::GetInterfaces() {
  V2UTIL_OWN_RESOURCE(m_CriticalResource);
  if (!m_Networks.empty()) return m_Networks;

  // One entry per adapter: its first address only. An adapter whose first
  // address or mask is unspecified (not connected, or a /0 address that
  // names no network) is left out, not replaced by its next address.
  std::vector<platform::IPv4Adapter> adapters;
  if (platform::ListIPv4Adapters(adapters) != 0) return m_Networks;
  for (const platform::IPv4Adapter &adapter : adapters) {
    if (adapter.address == kUnspecified || adapter.mask == kUnspecified) continue;
    _NetworkAttributes network;
    network.m_strIPAddress = CVString::FromAnsi(adapter.address);
    network.m_strSubnetMask = CVString::FromAnsi(adapter.mask);
    m_Networks.push_back(network);
  }
  return m_Networks;
}

std::vector<_NetworkAttributes> NetworkInterfaces::Refresh() {
  V2UTIL_OWN_RESOURCE(m_CriticalResource);
  m_Networks.clear();
  return GetInterfaces();
}

std::vector<CVString> NetworkInterfaces::GetLocations() {
  const CVString domain = CVString::FromAnsi(platform::UserDomainName());
  std::vector<CVString> locations;
  for (const _NetworkAttributes &network : GetInterfaces()) {
    CIPAddress address(network.m_strIPAddress, true);
    CIPAddress mask(network.m_strSubnetMask, true);
    const sockaddr *addressSockAddr = address.GetSockAddr();
    const sockaddr *maskSockAddr = mask.GetSockAddr();
    // The texts come from the system and are always numeric; were one not,
    // its location would still be listed (with no network part), so the
    // list stays parallel to GetInterfaces.
    CVString networkText;
    if (addressSockAddr && maskSockAddr) {
      // The network address: the host's address with its host part cleared.
      alignas(8) uint8_t networkSockAddr[platform::kSockAddrStorageSize] = {};
      std::memcpy(networkSockAddr, addressSockAddr, platform::kSockAddrInSize);
      platform::SetSockAddrIPv4(
          networkSockAddr, platform::SockAddrIPv4(addressSockAddr) & platform::SockAddrIPv4(maskSockAddr));
      address.SetSockAddr(reinterpret_cast<const sockaddr *>(networkSockAddr), false);
      networkText = address.GetAddrStr(nullptr, CIPAddress::kNiNumericHost);
    }
    locations.push_back(CVString::Formatted(u"%s_%s", domain.GetString(), networkText.GetString()));
  }
  return locations;
}

bool NetworkInterfaces::CanUserAccessInternet() {
  CIPAddress::LoadWinsock2Lib();
  const std::string host = platform::Settings::GetOr(platform::kSettingInternetCheckHost, "");
  if (host.empty()) return false;
  // An IPv4 host look-up, as gethostbyname makes it.
  platform::ResolveHints hints;
  hints.family = platform::kAfInet;
  std::vector<platform::ResolvedAddress> results;
  return platform::ResolveHost(host, std::string(), hints, results) == 0 && !results.empty();
}
