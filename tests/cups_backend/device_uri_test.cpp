// The backend's device URIs and the settings a listing reads.
#include "device_uri.h"

#include "backend_settings.h"

#include <gtest/gtest.h>

namespace cups_backend {
namespace {

// Rows run through ParseDeviceUri with a fresh DeviceUri, so a value left by one row cannot
// satisfy the next.
TEST(DeviceUriTest, ParsesNetworkAndUsbUris) {
  struct Case {
    const char *uri;
    DeviceUri::Kind kind;
    const char *host;
    int port;
    const char *serial;
    int contimeout;
    bool waitEof;
  };
  // An absent port is expected as 9100, even for USB. The IPv6 host loses its brackets but keeps
  // "%25eth0" undecoded, while a USB serial is decoded: "A%20B%2FC" becomes "A B/C". Options may
  // be joined by "&" or "+".
  const Case kCases[] = {
      {"v2coms://10.77.0.11", DeviceUri::Kind::Network, "10.77.0.11", 9100, "", kDefaultContimeoutSeconds,
       true},
      {"v2coms://printer.example:9101/", DeviceUri::Kind::Network, "printer.example", 9101, "",
       kDefaultContimeoutSeconds, true},
      {"v2coms://[fe80::1%25eth0]:515?contimeout=30&waiteof=false", DeviceUri::Kind::Network,
       "fe80::1%25eth0", 515, "", 30, false},
      {"v2coms://10.0.0.1?snmp=false+contimeout=5", DeviceUri::Kind::Network, "10.0.0.1", 9100, "", 5, true},
      {"v2coms:/usb/SN0001", DeviceUri::Kind::Usb, "", 9100, "SN0001", kDefaultContimeoutSeconds, true},
      {"v2coms:/usb/A%20B%2FC", DeviceUri::Kind::Usb, "", 9100, "A B/C", kDefaultContimeoutSeconds, true},
  };
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.uri);
    DeviceUri uri;
    std::string why;
    // ASSERT_TRUE leaves the whole test on failure, since the fields checked below mean nothing
    // after a refused parse.
    ASSERT_TRUE(ParseDeviceUri(c.uri, uri, why)) << why;
    EXPECT_EQ(uri.eKind, c.kind);
    EXPECT_EQ(uri.strHost, c.host);
    EXPECT_EQ(uri.nPort, c.port);
    EXPECT_EQ(uri.strSerial, c.serial);
    EXPECT_EQ(uri.nContimeoutSeconds, c.contimeout);
    EXPECT_EQ(uri.bWaitEof, c.waitEof);
  }
}

TEST(DeviceUriTest, RefusesWhatIsNotOneOfOurs) {
  // Ports 0 and 65536 sit just outside the valid range. A raw slash in a serial is refused
  // although "%2F" is accepted, and "%00" is refused, as a NUL would end a C string early.
  const char *kBad[] = {
      "socket://10.0.0.1",       "v2coms://",          "v2coms://10.0.0.1:0",
      "v2coms://10.0.0.1:65536", "v2coms://10.0.0.1:", "v2coms://h/queue",
      "v2coms://user@h",         "v2coms://[::1",      "v2coms://h?contimeout=x",
      "v2coms://h\"x",           "v2coms:/usb/",       "v2coms:/usb/a/b",
      "v2coms:/usb/bad%2",       "v2coms:/usb/nul%00", "v2coms://h?waiteof=maybe",
  };
  for (const char *text : kBad) {
    DeviceUri uri;
    std::string why;
    EXPECT_FALSE(ParseDeviceUri(text, uri, why)) << text;
    EXPECT_FALSE(why.empty()) << text;
  }
  DeviceUri uri;
  std::string why;
  EXPECT_FALSE(ParseDeviceUri("v2coms://" + std::string(kMaxDeviceUriBytes, 'a'), uri, why));
}

TEST(DeviceUriTest, SerialNumbersRoundTripThroughTheUri) {
  // The percent sign has to be encoded too, or decoding would take it for the start of an escape.
  const std::string serial = "SN 01/\"x\"%\xc3\xa9";
  DeviceUri uri;
  std::string why;
  ASSERT_TRUE(ParseDeviceUri("v2coms:/usb/" + PercentEncode(serial), uri, why)) << why;
  EXPECT_EQ(uri.strSerial, serial);
}

TEST(BackendSettingsTest, DiscoveryTypesComeFromOneTable) {
  DiscoveryMethods methods;
  std::string why;
  ASSERT_TRUE(ParseDiscoveryTypes(kDefaultDiscoveryTypes, methods, why)) << why;
  EXPECT_TRUE(methods.bSweep && methods.bBroadcast && methods.bUsb && methods.bDnssd);
  // The same struct is reused: broadcast and DNS-SD are still set from the defaults, so the parser
  // must clear them.
  ASSERT_TRUE(ParseDiscoveryTypes(" USB , sweep", methods, why)) << why;
  EXPECT_TRUE(methods.bSweep && methods.bUsb && !methods.bBroadcast && !methods.bDnssd);
  ASSERT_TRUE(ParseDiscoveryTypes("DNSSD", methods, why)) << why;
  EXPECT_TRUE(methods.bDnssd && !methods.bSweep);
  EXPECT_FALSE(ParseDiscoveryTypes("sweep,,usb", methods, why));
  EXPECT_FALSE(ParseDiscoveryTypes("carrier-pigeon", methods, why));
  EXPECT_NE(why.find("carrier-pigeon"), std::string::npos);
}

TEST(BackendSettingsTest, NetworksTakeADottedMaskOrAPrefixLength) {
  std::vector<std::pair<std::string, std::string>> networks;
  std::string why;
  // A prefix length comes back as a dotted mask: /24 gives 255.255.255.0.
  ASSERT_TRUE(ParseNetworks("10.77.0.0/24, 192.168.5.0/255.255.254.0", networks, why)) << why;
  ASSERT_EQ(networks.size(), 2u);
  EXPECT_EQ(networks[0], std::make_pair(std::string("10.77.0.0"), std::string("255.255.255.0")));
  EXPECT_EQ(networks[1], std::make_pair(std::string("192.168.5.0"), std::string("255.255.254.0")));
  // The vector still holds two networks here, so empty text must both succeed and clear it.
  ASSERT_TRUE(ParseNetworks("", networks, why));
  EXPECT_TRUE(networks.empty());
  // These lack a mask, lack an octet, exceed 32 bits, exceed 255 in an octet, or use a name.
  for (const char *bad : {"10.0.0.0", "10.0.0/24", "10.0.0.0/33", "10.0.0.256/8", "host/24"})
    EXPECT_FALSE(ParseNetworks(bad, networks, why)) << bad;
}

}  // namespace
}  // namespace cups_backend
