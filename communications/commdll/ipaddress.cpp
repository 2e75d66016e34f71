// CIPAddress: construction from text with the process-wide cache,
// resolution, text conversions, and the static subnet and name helpers.
#include <v2coms/ipaddress.h>

#include "ipaddress_ipv4_internal.h"

#include <platform/adapters.h>
#include <platform/resolver.h>
#include <platform/socket.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

IP_VERSION CIPAddress::IP_VER = IP_VERSION_UNKNOWN;
std::map<CVString, CIPAddress, CIPAddress::CompareText> CIPAddress::m_CachedIPs;
CriticalResource CIPAddress::m_IPAddressResource(u"IPAddressResource");

namespace {

using ip_detail::IPv4Address;

// getaddrinfo's service text: any port, the caller sets its own.
constexpr char kAnyService[] = "0";
// gethostname's buffer size.
constexpr size_t kHostNameBufferSize = 255;
// The link-local all-nodes group: the "broadcast" of an IPv6 network.
constexpr char16_t kAllNodesMulticast[] = u"ff02::1";

std::atomic<bool> g_bNameFunctionsReady{false};
std::once_flag g_nameFunctionsOnce;

CVString FromUtf8(const std::string &text) {
  return CVString::FromAnsi(text);
}

// The embedded IPv4 value (network order) of ::ffff:a.b.c.d.
uint32_t EmbeddedIPv4(const void *addr) {
  uint32_t value;
  std::memcpy(&value, platform::SockAddrIPv6Bytes(addr) + 12, sizeof(value));
  return value;
}

bool BytesAreV4Mapped(const void *addr) {
  const uint8_t *bytes = platform::SockAddrIPv6Bytes(addr);
  for (int i = 0; i < 10; ++i) {
    if (bytes[i] != 0) return false;
  }
  return bytes[10] == 0xFF && bytes[11] == 0xFF;
}

// Text of an IPv4 address when the system's getnameinfo cannot give one:
// dotted text for a numeric request, else the reverse look-up's name.
CVString IPv4Fallback(uint32_t networkOrder, int flags) {
  if (flags == CIPAddress::kNiNumericHost) return IPv4Address::FromNetworkOrder(networkOrder).ToText();
  std::string name;
  if (platform::IPv4ToHostName(networkOrder, name) != 0) return CVString();
  return FromUtf8(name);
}

// "0": the text for the unspecified address of the host's family.
bool IsZeroText(const CVString &text) {
  return text.GetLength() == 1 && text.GetAt(0) == u'0';
}

// The dotted text of an AF_INET socket address as UTF-16, the numeric
// text getnameinfo gives; returns its length.
size_t IPv4Text(const void *addr, char16_t (&text)[platform::kIPv4TextSize]) {
  char ascii[platform::kIPv4TextSize] = {};
  const size_t length = platform::FormatIPv4(platform::SockAddrIPv4(addr), ascii);
  // The whole buffer (zeros past the NUL): a fixed count the compiler
  // turns into a few wide moves.
  for (size_t i = 0; i < platform::kIPv4TextSize; ++i)
    text[i] = static_cast<char16_t>(static_cast<uint8_t>(ascii[i]));
  return length;
}

// The address with its last octet moved by delta modulo 256, without carry
// into the third octet.
IPv4Address AddToLastOctet(IPv4Address address, int delta) {
  const uint32_t host = address.HostOrder();
  return IPv4Address((host & ~0xFFu) |
                     (static_cast<uint32_t>(static_cast<int>(host & 0xFF) + delta) & 0xFFu));
}

}  // namespace

CIPAddress::CIPAddress()
    : m_SockAddr{}, m_bSockAddrValid(false), m_bAddrStrCached(false), m_eIPVer(IP_VERSION_UNKNOWN) {}

CIPAddress::CIPAddress(const CVString &address, bool ipv4Only) : CIPAddress() {
  V2UTIL_OWN_RESOURCE(m_IPAddressResource);
  // The cache key: the text itself, "0" for blank text, and "0.0.0.0" for
  // "0" (or blank) when only IPv4 counts. Most texts are their own key and
  // are not copied.
  CVString zeroKey;
  const bool zero = address.IsBlank() || IsZeroText(address);
  if (zero) zeroKey = CVString(ipv4Only ? u"0.0.0.0" : u"0");
  const CVString &text = zero ? zeroKey : address;

  // A cached entry serves every later construction from the same text; an
  // IPv4-only construction takes it only when it is an IPv4 address.
  const auto cached = m_CachedIPs.find(text);
  if (cached != m_CachedIPs.end() && (!ipv4Only || cached->second.m_eIPVer == IP_VERSION_4)) {
    CopyFrom(cached->second);
    return;
  }

  LoadWinsock2Lib();
  DetectHostIPVersion();
  if (ipv4Only) {
    m_eIPVer = IP_VERSION_4;
    m_strAddress = text;
    GetSockAddr();
    return;
  }
  m_eIPVer = IP_VER == IP_VERSION_6 ? IP_VERSION_6 : IP_VERSION_4;
  m_strAddress = text;
  if (IsZeroText(text)) m_strAddress = CVString(m_eIPVer == IP_VERSION_6 ? u"::" : u"0.0.0.0");
  GetSockAddr();
  m_CachedIPs.insert_or_assign(text, *this);
}

CIPAddress::CIPAddress(const CIPAddress &other) : CIPAddress() {
  CopyFrom(other);
}

CIPAddress &CIPAddress::operator=(const CIPAddress &other) {
  if (this != &other) CopyFrom(other);
  return *this;
}

CIPAddress::~CIPAddress() = default;

void CIPAddress::CopyFrom(const CIPAddress &other) {
  m_strAddress = other.m_strAddress;
  m_strAddrStr = other.m_strAddrStr;
  m_bSockAddrValid = other.m_bSockAddrValid;
  m_bAddrStrCached = other.m_bAddrStrCached;
  m_eIPVer = other.m_eIPVer;
  if (other.m_bSockAddrValid) {
    SetSockAddr(reinterpret_cast<const sockaddr *>(other.m_SockAddr), false);
  } else {
    std::memset(m_SockAddr, 0, sizeof(m_SockAddr));
  }
}

void CIPAddress::DetectHostIPVersion() {
  if (IP_VER == IP_VERSION_UNKNOWN) IP_VER = platform::HostSupportsIPv6() ? IP_VERSION_6 : IP_VERSION_4;
}

void CIPAddress::Reset(const CVString &address) {
  V2UTIL_OWN_RESOURCE(m_IPAddressResource);
  // "0" means the IPv4 unspecified address here; it is cached under that
  // text, so the entry of "0" (the host's preferred family) stays as it is.
  const CVString text = address == CVString(u"0") ? CVString(u"0.0.0.0") : address;
  m_strAddress = text;
  m_bSockAddrValid = false;
  m_bAddrStrCached = false;
  // A default-constructed object has no family yet: take the host's.
  if (m_eIPVer == IP_VERSION_UNKNOWN) {
    LoadWinsock2Lib();
    DetectHostIPVersion();
    m_eIPVer = IP_VER == IP_VERSION_6 ? IP_VERSION_6 : IP_VERSION_4;
  }
  GetSockAddr();
  // Only a resolved address is cached: a failure (possibly of a family
  // this object no longer suits) would be copied by every later object
  // from that text.
  if (m_bSockAddrValid) m_CachedIPs.insert_or_assign(text, *this);
}

void CIPAddress::Reset(uint32_t hostOrderAddress) {
  V2UTIL_OWN_RESOURCE(m_IPAddressResource);
  Reset(IPv4Address(hostOrderAddress).ToText());
}

sockaddr *CIPAddress::GetSockAddr() {
  if (m_bSockAddrValid) return reinterpret_cast<sockaddr *>(m_SockAddr);
  m_bSockAddrValid = true;
  sockaddr *result = m_eIPVer == IP_VERSION_6 ? ResolveIPv6() : ResolveIPv4();
  if (!result) m_bSockAddrValid = false;
  return result;
}

sockaddr *CIPAddress::ResolveIPv6() {
  std::memset(m_SockAddr, 0, sizeof(m_SockAddr));
  platform::SetSockAddrFamily(m_SockAddr, platform::kAfInet6);
  std::vector<platform::ResolvedAddress> results;
  if (platform::ResolveHost(m_strAddress.GetAsMultiByte(), kAnyService, platform::ResolveHints{}, results) !=
      0) {
    return nullptr;
  }
  // The first result decides the family; its numeric text becomes the
  // object's text, so a name is looked up once.
  const platform::ResolvedAddress &first = results.front();
  std::string numeric;
  if (platform::AddressToText(reinterpret_cast<const sockaddr *>(first.addr), first.length,
                              platform::kNameInfoNumericHost, numeric) != 0) {
    return nullptr;
  }
  m_strAddress = FromUtf8(numeric);
  platform::SetSockAddrFamily(m_SockAddr, first.family);
  if (first.family == platform::kAfInet) m_eIPVer = IP_VERSION_4;
  size_t length = 0;
  if (platform::TextToAddress(numeric, first.family, m_SockAddr, sizeof(m_SockAddr), length) != 0)
    return nullptr;
  return reinterpret_cast<sockaddr *>(m_SockAddr);
}

sockaddr *CIPAddress::ResolveIPv4() {
  std::memset(m_SockAddr, 0, sizeof(m_SockAddr));
  platform::SetSockAddrFamily(m_SockAddr, platform::kAfInet);
  const std::string host = m_strAddress.GetAsMultiByte();
  std::vector<platform::ResolvedAddress> results;
  if (platform::ResolveHost(host, kAnyService, platform::ResolveHints{}, results) != 0) {
    // The IPv4-only host look-up, as gethostbyname would make it.
    platform::ResolveHints ipv4Hints;
    ipv4Hints.family = platform::kAfInet;
    if (platform::ResolveHost(host, std::string(), ipv4Hints, results) != 0) results.clear();
  }
  if (!results.empty()) {
    const platform::ResolvedAddress &first = results.front();
    std::string numeric;
    if (platform::AddressToText(reinterpret_cast<const sockaddr *>(first.addr), first.length,
                                platform::kNameInfoNumericHost, numeric) == 0) {
      m_strAddress = FromUtf8(numeric);
    }
  }
  // A name whose first answer is IPv6 has IPv6 text now and fails here.
  size_t length = 0;
  if (platform::TextToAddress(m_strAddress.GetAsMultiByte(), platform::kAfInet, m_SockAddr,
                              sizeof(m_SockAddr), length) != 0) {
    return nullptr;
  }
  return reinterpret_cast<sockaddr *>(m_SockAddr);
}

void CIPAddress::SetSockAddr(const sockaddr *addr, bool updateText) {
  std::memset(m_SockAddr, 0, sizeof(m_SockAddr));
  m_bAddrStrCached = false;
  if (!addr) {
    m_bSockAddrValid = false;
    return;
  }
  const int family = platform::SockAddrFamily(addr);
  std::memcpy(m_SockAddr, addr, platform::kSockAddrInSize);
  if (family == platform::kAfInet6) {
    std::memcpy(m_SockAddr + platform::kSockAddrInSize,
                reinterpret_cast<const uint8_t *>(addr) + platform::kSockAddrInSize,
                platform::kSockAddrIn6Size - platform::kSockAddrInSize);
  }
  m_bSockAddrValid = true;
  if (!updateText) return;
  if (family == platform::kAfInet) {
    // The dotted text is replaced only when it changes (a socket receiving
    // from one device sets the same address again and again).
    char16_t text[platform::kIPv4TextSize];
    const std::u16string_view dotted(text, IPv4Text(m_SockAddr, text));
    if (std::u16string_view(m_strAddress.Str()) != dotted) m_strAddress = CVString(dotted);
    return;
  }
  m_strAddress = NumericText();
}

CVString CIPAddress::NumericText() const {
  return ConvertSockaddrToStr(reinterpret_cast<const sockaddr *>(m_SockAddr), kNiNumericHost);
}

CVString CIPAddress::GetAddrStr(const sockaddr *addr, int flags) {
  if (m_bAddrStrCached) return m_strAddrStr;
  if (addr) return ConvertSockaddrToStr(addr, flags);
  // An address that never resolved has no text (its bytes hold only the
  // family it was tried as); nothing is kept, so a later resolution shows.
  if (!m_bSockAddrValid) return CVString();
  m_strAddrStr = ConvertSockaddrToStr(reinterpret_cast<const sockaddr *>(m_SockAddr), flags);
  m_bAddrStrCached = true;
  return m_strAddrStr;
}

CVString CIPAddress::ConvertSockaddrToStr(const sockaddr *addr, int flags) {
  LoadWinsock2Lib();
  if (!addr) return CVString();
  const int family = platform::SockAddrFamily(addr);
  std::string host;
  if (family == platform::kAfInet6) {
    if (platform::AddressToText(addr, platform::kSockAddrIn6Size, flags, host) == 0) return FromUtf8(host);
    if (BytesAreV4Mapped(addr)) return IPv4Fallback(EmbeddedIPv4(addr), flags);
    return CVString();
  }
  if (family == platform::kAfInet) {
    if (flags == kNiNumericHost) {
      char16_t text[platform::kIPv4TextSize];
      return CVString(text, IPv4Text(addr, text));
    }
    if (platform::AddressToText(addr, platform::kSockAddrInSize, flags, host) == 0) return FromUtf8(host);
    return CVString();
  }
  return CVString();
}

uint16_t CIPAddress::GetPort() const {
  const int family = platform::SockAddrFamily(m_SockAddr);
  if (family != platform::kAfInet && family != platform::kAfInet6) return 0;
  return platform::SockAddrPort(m_SockAddr);
}

void CIPAddress::SetPortW(uint16_t port) {
  const int family = platform::SockAddrFamily(m_SockAddr);
  if (family == platform::kAfInet || family == platform::kAfInet6)
    platform::SetSockAddrPort(m_SockAddr, port);
}

int CIPAddress::GetAddresFamily() const {
  return m_eIPVer == IP_VERSION_6 ? platform::kAfInet6 : platform::kAfInet;
}

int CIPAddress::GetSizeOfSockAddr() const {
  return static_cast<int>(m_eIPVer == IP_VERSION_6 ? platform::kSockAddrIn6Size : platform::kSockAddrInSize);
}

bool CIPAddress::IsV4Mapped() const {
  return BytesAreV4Mapped(m_SockAddr);
}

uint32_t CIPAddress::GetLong() {
  return GetLong(GetAddrStr(nullptr, kNiNumericHost));
}

uint32_t CIPAddress::GetLong(const CVString &text) {
  if (text.IsEmpty()) return 0;
  CIPAddress address(text);
  const sockaddr *addr = address.GetSockAddr();
  if (!addr) return 0;
  const int family = platform::SockAddrFamily(addr);
  if (family == platform::kAfInet) return platform::SockAddrIPv4(addr);
  if (family == platform::kAfInet6 && address.IsV4Mapped()) return EmbeddedIPv4(addr);
  return 0;
}

void CIPAddress::ConvertToV4MappedAddressIfNeeded(sockaddr *addr) {
  if (addr) platform::MapSockAddrToIPv6(addr);
}

CVString CIPAddress::CreateBroadcastOrMulticast(const CVString &address, const CVString &mask) {
  if (address.IsBlank()) return CVString();
  CIPAddress network(address);
  const sockaddr *networkAddr = network.GetSockAddr();
  const bool ipv6 = networkAddr && platform::SockAddrFamily(networkAddr) == platform::kAfInet6;
  // An IPv6 network needs no mask: its target is the all-nodes group.
  const CVString maskText = ipv6 && mask.IsBlank() ? CVString(u"0") : mask;
  if (maskText.IsBlank()) return CVString();
  CIPAddress netmask(maskText);
  const sockaddr *maskAddr = netmask.GetSockAddr();
  if (!networkAddr || !maskAddr) return CVString();
  if (ipv6) {
    if (network.IsV4Mapped() && netmask.IsV4Mapped()) {
      return IPv4Address::FromNetworkOrder(EmbeddedIPv4(networkAddr))
          .Broadcast(IPv4Address::FromNetworkOrder(EmbeddedIPv4(maskAddr)))
          .ToText();
    }
    return CVString(kAllNodesMulticast);
  }
  if (platform::SockAddrFamily(networkAddr) == platform::kAfInet &&
      platform::SockAddrFamily(maskAddr) == platform::kAfInet) {
    return IPv4Address::FromNetworkOrder(platform::SockAddrIPv4(networkAddr))
        .Broadcast(IPv4Address::FromNetworkOrder(platform::SockAddrIPv4(maskAddr)))
        .ToText();
  }
  return CVString();
}

bool CIPAddress::GetBroadcastSweepRange(const CVString &address, const CVString &mask, uint32_t &first,
                                        uint32_t &last) {
  if (address.IsBlank() || mask.IsBlank()) return false;
  CIPAddress network(address);
  CIPAddress netmask(mask);
  const sockaddr *networkAddr = network.GetSockAddr();
  const sockaddr *maskAddr = netmask.GetSockAddr();
  if (!networkAddr || !maskAddr) return false;
  if (network.GetIPVer() == IP_VERSION_6 || netmask.GetIPVer() == IP_VERSION_6) return false;
  if (platform::SockAddrFamily(networkAddr) != platform::kAfInet ||
      platform::SockAddrFamily(maskAddr) != platform::kAfInet) {
    return false;
  }
  const IPv4Address value = IPv4Address::FromNetworkOrder(platform::SockAddrIPv4(networkAddr));
  const IPv4Address maskValue = IPv4Address::FromNetworkOrder(platform::SockAddrIPv4(maskAddr));
  first = AddToLastOctet(value.Network(maskValue), 1).NetworkOrder();
  last = AddToLastOctet(value.Broadcast(maskValue), -1).NetworkOrder();
  return true;
}

bool CIPAddress::ValidateIPFormat(const CVString &text, IP_VERSION version, bool allowZeroLastOctet) {
  if (text.IsBlank()) return false;
  if (version != IP_VERSION_4) {
    CIPAddress address(text);
    return address.GetSockAddr() != nullptr;
  }
  // Parts of any number of digits (leading zeros are taken); the first
  // part is never 0, the last only when allowed.
  const std::optional<IPv4Address> address = IPv4Address::Parse(text.Str(), ip_detail::DigitRun::Any);
  if (!address) return false;
  return address->Octet(0) != 0 && (allowZeroLastOctet || address->Octet(3) != 0);
}

bool CIPAddress::ParseIPv4(const CVString &text, uint32_t &hostOrder) {
  const std::optional<IPv4Address> address = IPv4Address::Parse(text.Str());
  if (!address) return false;
  hostOrder = address->HostOrder();
  return true;
}

CVString CIPAddress::FormatIPv4(uint32_t hostOrder) {
  return IPv4Address(hostOrder).ToText();
}

uint32_t CIPAddress::IPv4PrefixMask(int bits) {
  return IPv4Address::PrefixMask(bits).HostOrder();
}

bool CIPAddress::ConvertIPAddressToDNS(const CVString &address, CVString &name) {
  if (!ValidateIPFormat(address, IP_VERSION_UNKNOWN, false)) return false;
  CIPAddress resolved(address);
  name = resolved.GetAddrStr(nullptr, kNiNameReqd);
  return !name.IsBlank();
}

bool CIPAddress::ConvertDNSToIPAddress(const CVString &name, CVString &address) {
  if (name.IsBlank()) return false;
  CIPAddress resolved(name, true);
  if (!resolved.GetSockAddr()) {
    address.Empty();
    return false;
  }
  address = resolved.GetAddrStr(nullptr, kNiNumericHost);
  return !address.IsBlank();
}

CVString CIPAddress::GetSingleIPv4HostInterface() {
  LoadWinsock2Lib();
  std::string hostName;
  if (platform::LocalHostName(hostName, kHostNameBufferSize) != 0) return CVString();
  std::vector<platform::IPv4Adapter> adapters;
  if (platform::ListIPv4Adapters(adapters) != 0 || adapters.empty()) return CVString();
  return FromUtf8(adapters.front().address);
}

bool CIPAddress::LoadWinsock2Lib() {
  // getaddrinfo and getnameinfo are part of the C library here: there is
  // nothing to load, only the one-time mark that the loaded paths apply.
  std::call_once(g_nameFunctionsOnce, [] { g_bNameFunctionsReady.store(true, std::memory_order_release); });
  return g_bNameFunctionsReady.load(std::memory_order_acquire);
}
