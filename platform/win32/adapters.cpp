// The host's IPv4 adapters from IP Helper's GetAdaptersAddresses, and the
// user's domain from the system.
#include <platform/adapters.h>

#include <winsock2.h>

#include <iphlpapi.h>
#include <windows.h>
#include <ws2tcpip.h>

#include <vector>

#include "wide_text.h"

namespace platform {

namespace {

// GetAdaptersAddresses wants about 15 KB; the buffer grows when it says so,
// a few times at most (the list can change between two calls).
constexpr ULONG kInitialBuffer = 16 * 1024;
constexpr int kMaxAttempts = 4;

uint32_t MaskOfPrefix(unsigned length) {
  const uint32_t hostOrder = length == 0 ? 0 : length >= 32 ? 0xFFFFFFFFu : ~((1u << (32 - length)) - 1);
  return htonl(hostOrder);
}

}  // namespace

uint32_t ListIPv4Adapters(std::vector<IPv4Adapter> &adapters) {
  adapters.clear();
  const ULONG flags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;
  std::vector<uint8_t> buffer(kInitialBuffer);
  ULONG size = kInitialBuffer;
  ULONG rc = ERROR_BUFFER_OVERFLOW;
  for (int attempt = 0; attempt < kMaxAttempts && rc == ERROR_BUFFER_OVERFLOW; ++attempt) {
    buffer.resize(size);
    rc = GetAdaptersAddresses(AF_INET, flags, nullptr,
                              reinterpret_cast<IP_ADAPTER_ADDRESSES *>(buffer.data()), &size);
  }
  if (rc == ERROR_NO_DATA) return 0;
  if (rc != ERROR_SUCCESS) return rc;
  std::vector<InterfaceAddressEntry> entries;
  for (auto *item = reinterpret_cast<const IP_ADAPTER_ADDRESSES *>(buffer.data()); item; item = item->Next) {
    for (const IP_ADAPTER_UNICAST_ADDRESS *unicast = item->FirstUnicastAddress; unicast;
         unicast = unicast->Next) {
      const sockaddr *address = unicast->Address.lpSockaddr;
      if (!address || address->sa_family != AF_INET) continue;
      InterfaceAddressEntry entry;
      entry.name = item->FriendlyName ? win32::Narrow(item->FriendlyName) : std::string(item->AdapterName);
      entry.index = item->IfIndex;
      entry.up = item->OperStatus == IfOperStatusUp;
      entry.loopback = item->IfType == IF_TYPE_SOFTWARE_LOOPBACK;
      entry.address = reinterpret_cast<const sockaddr_in *>(address)->sin_addr.s_addr;
      entry.mask = MaskOfPrefix(unicast->OnLinkPrefixLength);
      entries.push_back(entry);
    }
  }
  adapters = SelectIPv4Adapters(entries);
  return 0;
}

std::string UserDomainName() {
  // The DNS domain of the computer, else (a computer in no domain) the
  // computer's own name, as a local account's domain is.
  for (const COMPUTER_NAME_FORMAT format : {ComputerNameDnsDomain, ComputerNameNetBIOS}) {
    wchar_t name[256];
    DWORD size = 256;
    if (GetComputerNameExW(format, name, &size) && size > 0)
      return win32::Narrow(std::wstring_view(name, size));
  }
  return std::string();
}

}  // namespace platform
