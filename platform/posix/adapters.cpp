// The host's IPv4 adapters from getifaddrs.
#include <platform/adapters.h>

#include <platform/errno_map.h>
#include <platform/resolver.h>

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <memory>

namespace platform {

namespace {

// Lists the host's IPv4 addresses by copying the AF_INET items of the getifaddrs list into
// entries, which SelectIPv4Adapters turns into the result. A separate function derives a domain
// name from the NIS domain or the host name.
struct IfAddrsDeleter {
  void operator()(ifaddrs *list) const { freeifaddrs(list); }
};

}  // namespace

uint32_t ListIPv4Adapters(std::vector<IPv4Adapter> &adapters) {
  adapters.clear();
  ifaddrs *raw = nullptr;
  if (getifaddrs(&raw) != 0) return WindowsErrorFromErrno(errno);
  std::unique_ptr<ifaddrs, IfAddrsDeleter> list(raw);
  std::vector<InterfaceAddressEntry> entries;
  for (const ifaddrs *item = list.get(); item; item = item->ifa_next) {
    // An interface without an address has a null ifa_addr, so that test must precede the read of
    // sa_family.
    if (!item->ifa_addr || item->ifa_addr->sa_family != AF_INET || !item->ifa_name) continue;
    InterfaceAddressEntry entry;
    entry.name = item->ifa_name;
    // An alias label such as "eth0:1" is looked up as "eth0"; without a colon, find gives npos and
    // substr keeps the whole name.
    entry.index = if_nametoindex(entry.name.substr(0, entry.name.find(':')).c_str());
    entry.up = (item->ifa_flags & IFF_UP) != 0;
    entry.loopback = (item->ifa_flags & IFF_LOOPBACK) != 0;
    entry.address = reinterpret_cast<const sockaddr_in *>(item->ifa_addr)->sin_addr.s_addr;
    if (item->ifa_netmask)
      entry.mask = reinterpret_cast<const sockaddr_in *>(item->ifa_netmask)->sin_addr.s_addr;
    entries.push_back(entry);
  }
  adapters = SelectIPv4Adapters(entries);
  return 0;
}

std::string UserDomainName() {
  char buffer[HOST_NAME_MAX + 2] = {};
  if (getdomainname(buffer, sizeof(buffer) - 1) == 0) {
    const std::string nis = buffer;
    if (!nis.empty() && nis != "(none)") return nis;
  }
  std::string host;
  if (LocalHostName(host) != 0) return std::string();
  const size_t dot = host.find('.');
  if (dot != std::string::npos && dot + 1 < host.size()) return host.substr(dot + 1);
  // With "pc.example.org" the line above returns "example.org"; "pc" and "pc." both end here as
  // "pc".
  return host.substr(0, dot);
}

}  // namespace platform
