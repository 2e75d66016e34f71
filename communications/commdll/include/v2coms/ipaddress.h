// CIPAddress: the library's IPv4/IPv6 address value (text, socket address
// and port), its static conversions (text to a 32-bit value, broadcast
// target and sweep range of a subnet, names to addresses and back), and
// the process-wide cache of addresses resolved from text.
#pragma once

#include <v2coms/export.h>
#include <v2util/criticalresource.h>
#include <v2util/cvstring.h>

#include <cstdint>
#include <map>

// The system's socket address; CIPAddress hands out pointers to its stored
// sockaddr_in / sockaddr_in6 as this type.
struct sockaddr;

enum IP_VERSION : int32_t {
  IP_VERSION_UNKNOWN = 0,
  IP_VERSION_4 = 1,
  IP_VERSION_6 = 2,
};

class V2COMS_API CIPAddress {
 public:
  // Text-conversion flags of GetAddrStr and ConvertSockaddrToStr (the
  // getnameinfo flags of the library's interface).
  static constexpr int kNiNumericHost = 2;  // numeric text
  static constexpr int kNiNameReqd = 4;     // a host name, or nothing

  // Size of the stored socket address: a sockaddr_in6 fits.
  static constexpr size_t kSockAddrSize = 28;

  // Empty text, no socket address, IP_VERSION_UNKNOWN. Not cached.
  CIPAddress();

  // Resolves address: an IPv4 or IPv6 literal or a host name. Blank text
  // and "0" are the unspecified address of the host's preferred family
  // ("::" on an IPv6-capable host, else "0.0.0.0"). Without ipv4Only the
  // result, resolved or not, is cached under the text, so later objects
  // from the same text cost one look-up and never a second DNS query.
  // With ipv4Only only IPv4 results count and nothing is cached. Holds
  // m_IPAddressResource for the whole construction (a cache miss may wait
  // for DNS). Thread-safe.
  CIPAddress(const CVString &address, bool ipv4Only = false);

  CIPAddress(const CIPAddress &other);
  CIPAddress &operator=(const CIPAddress &other);
  ~CIPAddress();

  // Replaces the address with text ("0" becomes "0.0.0.0"; blank text
  // stays blank and does not resolve), resolves it again and caches it
  // under that text. A default-constructed object resolves with the host's
  // preferred family, others with the family they were last treated as.
  // Only a successful resolution enters the cache.
  void Reset(const CVString &address);
  // The same with an IPv4 address in host order (cached under its dotted
  // text).
  void Reset(uint32_t hostOrderAddress);

  // The stored socket address (kSockAddrSize bytes; sockaddr_in or
  // sockaddr_in6), resolving the text first when it is not resolved yet;
  // null when the text does not resolve. The pointer lives as long as the
  // object.
  sockaddr *GetSockAddr();
  // Stores a socket address: 28 bytes when it is AF_INET6, else 16 (null
  // clears the address). With updateText the numeric text of the new
  // address replaces the object's text. The IP version is kept.
  void SetSockAddr(const sockaddr *addr, bool updateText);

  // Text of addr with the flags above, or of the object's own address when
  // addr is null. The first answer for the own address is kept and
  // returned from then on, whatever the arguments (until Reset or
  // SetSockAddr). Empty when the address has no text (an unresolved own
  // address, an unknown family, or no name for kNiNameReqd).
  CVString GetAddrStr(const sockaddr *addr, int flags);
  // The same conversion for any socket address, never cached.
  static CVString ConvertSockaddrToStr(const sockaddr *addr, int flags);

  // Port of the own address in host order; 0 when it is neither AF_INET
  // nor AF_INET6. SetPortW stores it (only for those two families).
  uint16_t GetPort() const;
  void SetPortW(uint16_t port);

  IP_VERSION GetIPVer() const { return m_eIPVer; }
  // The system's AF_INET6 when treated as IPv6, else AF_INET (compare with
  // the system's constants, not with Windows numbers).
  int GetAddresFamily() const;
  // 28 when treated as IPv6, else 16.
  int GetSizeOfSockAddr() const;
  // The stored IPv6 address bytes have the form ::ffff:a.b.c.d (the family
  // is not consulted).
  bool IsV4Mapped() const;

  // The IPv4 value of the object's numeric text, in network order (see
  // the static GetLong).
  uint32_t GetLong();
  // The IPv4 value of text in network order: 0 for empty text, a pure
  // IPv6 address or text that does not resolve; the embedded address of
  // an IPv4-mapped IPv6 address.
  static uint32_t GetLong(const CVString &text);

  // Rewrites an AF_INET address in place as AF_INET6 ::ffff:a.b.c.d (same
  // port, flow information and scope 0). addr must hold 28 bytes. Other
  // families are left alone.
  static void ConvertToV4MappedAddressIfNeeded(sockaddr *addr);

  // The directed broadcast (IPv4: address OR NOT mask) of a network, or
  // "ff02::1" for an IPv6 address; empty when either text is blank (an
  // IPv6 address may have a blank mask) or does not resolve, or the
  // families do not match.
  static CVString CreateBroadcastOrMulticast(const CVString &address, const CVString &mask);
  // The host addresses to sweep on an IPv4 network, in network order:
  // first = (address AND mask) with its last octet increased by one, last
  // = (address OR NOT mask) with its last octet decreased by one (modulo
  // 256, no carry). False for blank, unresolvable or IPv6 texts.
  static bool GetBroadcastSweepRange(const CVString &address, const CVString &mask, uint32_t &first,
                                     uint32_t &last);

  // IP_VERSION_4: four decimal parts, the first 1-255, the middle two
  // 0-255, the last 1-255 (0-255 with allowZeroLastOctet). Other versions:
  // true when the text resolves (the result enters the cache).
  static bool ValidateIPFormat(const CVString &text, IP_VERSION version, bool allowZeroLastOctet);

  // Plain IPv4 values, without resolution or cache; thread-safe.
  // ParseIPv4: a dotted IPv4 literal (exactly four decimal parts 0-255 of
  // one to three digits, nothing else: no names, blanks, signs or short
  // forms) to its value in host order (10.0.0.2 is 0x0A000002, so values
  // sort as the addresses do); false, hostOrder untouched, for any other
  // text. FormatIPv4: the dotted text of a host-order value.
  // IPv4PrefixMask: the mask of a prefix length in host order (0 for 0 or
  // less, 255.255.255.255 for 32 or more).
  static bool ParseIPv4(const CVString &text, uint32_t &hostOrder);
  static CVString FormatIPv4(uint32_t hostOrder);
  static uint32_t IPv4PrefixMask(int bits);

  // The host name of an address text (reverse look-up); true when one was
  // found. name is untouched when the text is no valid address.
  static bool ConvertIPAddressToDNS(const CVString &address, CVString &name);
  // The numeric IPv4 text of a name; true when it resolves. address is
  // emptied when it does not.
  static bool ConvertDNSToIPAddress(const CVString &name, CVString &address);

  // The first IPv4 address of the host's first network adapter (up, not
  // loopback), or empty.
  static CVString GetSingleIPv4HostInterface();

  // Makes sure the name functions are ready. On this system they are
  // always present, so this only marks them loaded, once, thread-safe.
  static bool LoadWinsock2Lib();

  // What the calling thread's last Ping saw. Ping's result is what counts;
  // this tells a person why an address did not answer, or that the answer
  // was assumed.
  enum class PingOutcome {
    NotRun,          // no Ping on this thread yet
    Reachable,       // an answer came from the address (and the expected responder)
    AccessDenied,    // the process may not send ICMP echo: taken as reachable
    NoAnswer,        // every attempt timed out or failed to send
    OtherResponder,  // answers came, but from other addresses only
    NoIcmp,          // the echo functions are missing, or no ICMP handle could be opened
    Unresolved,      // the address does not resolve
    NoAttempts,      // attempts was 0 or less
  };
  struct PingReport {
    PingOutcome eOutcome = PingOutcome::NotRun;
    // The last error of the echo function: 0 after an answer, 5 access
    // denied, 11010 timed out, another IP_STATUS or Winsock number.
    uint32_t uLastError = 0;
    // The IP_STATUS of the last answer (0 an echo reply, else the ICMP
    // error that came back) and its sender's numeric text.
    uint32_t uReplyStatus = 0;
    CVString strResponder;
    uint32_t uRoundTripMs = 0;
    int nAttemptsUsed = 0;
  };

  // Loads the ICMP echo functions once; true when they are there. Holds
  // m_IPAddressResource. Thread-safe.
  static bool InitPingDLLs();

  // Sends up to attempts ICMP echo requests (ICMPv6 for an IPv6 address)
  // with the payload "Vimor Driver Ping", one at a time, waiting up to
  // timeoutMs for each, and returns true as soon as one is answered by
  // this address: by an echo reply or an ICMP error message that the
  // address itself sent about the request. With a non-blank
  // expectedResponder (IPv4 only), the answer must also come from the IPv4
  // address that text resolves to (one that does not resolve never
  // matches). An answer from anyone else (a router reporting the address
  // unreachable) uses up the attempt. When the system does not let the
  // process send ICMP echo requests (no ping socket and no raw socket
  // permitted) the result is true: the address is then taken as
  // reachable, so callers go on to ask it directly. False for an address
  // that does not resolve, for attempts <= 0 (nothing is sent) and when
  // the attempts run out; blocks about attempts x timeoutMs at most.
  // Nothing goes to the error store; GetLastPingReport tells what
  // happened. Probes of different objects may run on different threads.
  bool Ping(uint32_t timeoutMs, int attempts, const CVString &expectedResponder);

  // The report of the calling thread's last Ping.
  static PingReport GetLastPingReport();

  // Puts an IPv6 literal host (or the host of a URL) in brackets, in place;
  // true when it changed the text. IPv4 literals, names and bracketed
  // literals are left as they are.
  static bool WrapIPv6URLIfNeeded(CVString *text);

 private:
  struct CompareText {
    bool operator()(const CVString &a, const CVString &b) const { return a.Compare(b) < 0; }
  };

  // Caller holds m_IPAddressResource.
  static void DetectHostIPVersion();
  // The two resolution paths of GetSockAddr.
  sockaddr *ResolveIPv6();
  sockaddr *ResolveIPv4();
  // Numeric text of the stored address, not cached.
  CVString NumericText() const;
  void CopyFrom(const CIPAddress &other);

  bool PingIPv4(uint32_t timeoutMs, int attempts, const CVString &expectedResponder, PingReport &report);
  bool PingIPv6(uint32_t timeoutMs, int attempts, PingReport &report);

 public:
  // The echo functions' interface (as the IP Helper library has it): a
  // handle per probe, one synchronous echo per call answering the number
  // of replies written to the reply buffer (0: see the thread's last ICMP
  // error). Internal to the library; public only so its source can name
  // the types.
  using IcmpHandle = void *;
  struct IcmpRequestOptions {
    uint8_t ttl;
    uint8_t tos;
    uint8_t flags;
    uint8_t optionsSize;
    const uint8_t *optionsData;
  };
  using PfnIcmpCreateFile = IcmpHandle (*)();
  using PfnIcmp6CreateFile = IcmpHandle (*)();
  using PfnIcmpCloseHandle = bool (*)(IcmpHandle handle);
  // destination: IPv4 address in network order.
  using PfnIcmpSendEcho2 = uint32_t (*)(IcmpHandle handle, uint32_t destination, const void *requestData,
                                        uint16_t requestSize, const IcmpRequestOptions *options,
                                        void *replyBuffer, uint32_t replySize, uint32_t timeoutMs);
  using PfnIcmp6SendEcho2 = uint32_t (*)(IcmpHandle handle, const sockaddr *source,
                                         const sockaddr *destination, const void *requestData,
                                         uint16_t requestSize, const IcmpRequestOptions *options,
                                         void *replyBuffer, uint32_t replySize, uint32_t timeoutMs);

 private:
  CVString m_strAddress;
  alignas(8) unsigned char m_SockAddr[kSockAddrSize];
  bool m_bSockAddrValid;
  CVString m_strAddrStr;
  bool m_bAddrStrCached;
  IP_VERSION m_eIPVer;

  static IP_VERSION IP_VER;
  static std::map<CVString, CIPAddress, CompareText> m_CachedIPs;
  static CriticalResource m_IPAddressResource;

  // The ICMP echo functions, guarded by m_IPAddressResource until loaded
  // and only read after. On this system they are part of the library, so
  // the two module handles stay null.
  static void *m_hiphlpapi;
  static void *m_hicmp;
  static PfnIcmpSendEcho2 m_pIcmpSendEcho2;
  static PfnIcmp6SendEcho2 m_pIcmp6SendEcho2;
  static PfnIcmpCreateFile m_pIcmpCreateFile;
  static PfnIcmp6CreateFile m_pIcmp6CreateFile;
  static PfnIcmpCloseHandle m_pIcmpCloseHandle;
};
