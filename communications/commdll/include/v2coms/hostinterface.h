// NetworkInterfaces: the IPv4 networks the computer is attached to (an
// address of the host on each and its mask), read from the system once and
// cached for the life of the process; their location names; and whether
// the internet can be reached.
#pragma once

#include <v2coms/export.h>
#include <v2util/criticalresource.h>
#include <v2util/cvstring.h>

#include <vector>

// One IPv4 network of the host.
struct V2COMS_API _NetworkAttributes {
  CVString m_strIPAddress;   // the host's address on the network, dotted text
  CVString m_strSubnetMask;  // its subnet mask, dotted text
  CVString m_strReserved2;   // always blank
  CVString m_strReserved3;   // always blank

  friend bool operator==(const _NetworkAttributes &a, const _NetworkAttributes &b) {
    return a.m_strIPAddress == b.m_strIPAddress && a.m_strSubnetMask == b.m_strSubnetMask &&
           a.m_strReserved2 == b.m_strReserved2 && a.m_strReserved3 == b.m_strReserved3;
  }
};

// Everything is static; objects carry no data. All functions may be called
// from any thread at any time: the cache is filled and emptied under the
// "NetworkInterfaces" critical resource, and every caller gets a copy.
class V2COMS_API NetworkInterfaces {
 public:
  NetworkInterfaces();
  NetworkInterfaces(const NetworkInterfaces &other);
  NetworkInterfaces &operator=(const NetworkInterfaces &other);
  virtual ~NetworkInterfaces();

  // The cached networks, read from the system first when the cache is
  // empty: for each adapter that is up and not loopback, in interface
  // order, its first IPv4 address and mask, unless either is 0.0.0.0.
  // Further addresses of an adapter are not used. Once something is
  // cached, later changes of the host's networks show only after Refresh;
  // a host without usable networks is asked again on every call. Nothing
  // is reported: a failure of the system gives an empty list.
  static std::vector<_NetworkAttributes> GetInterfaces();

  // Empties the cache and reads the networks again.
  static std::vector<_NetworkAttributes> Refresh();

  // One location name per network of GetInterfaces, "DOMAIN_NETWORK": the
  // current user's domain, '_', and the network's address (address AND
  // mask) in dotted text, e.g. "LAB_10.1.0.0" for 10.1.2.3/255.255.0.0 in
  // domain LAB, "_192.168.5.0" when the domain is blank.
  static std::vector<CVString> GetLocations();

  // True when the internet check host (the setting internet.check_host)
  // resolves to an IPv4 address. Blocks for the name look-up.
  static bool CanUserAccessInternet();

 private:
  static std::vector<_NetworkAttributes> m_Networks;
  static CriticalResource m_CriticalResource;
};
